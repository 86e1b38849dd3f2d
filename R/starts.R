# Restarts of the fixed-order search from random starting means, and the
# score that compares networks found from different starts or orders.

# Observed-data BIC of a network on `data` (smaller is better).
.hv_bic <- function(net, data) {
  stats::BIC(logLik(net, data))
}

# Starting means of one restart, one element per column of `x`: `K[v]`
# distinct values of column v drawn at random, sorted.  Poisson and
# exponential means must be positive, so only positive values are drawn
# there.  A column with too few distinct values gets NULL: the module's own
# start (evenly spaced over its range).
.hv_random_means <- function(x, K, word) {
  lapply(seq_len(ncol(x)), function(v) {
    values <- unique(x[, v])
    if (word != "Gaus")
      values <- values[values > 0]
    if (length(values) < K[v])
      return(NULL)
    sort(values[sample.int(length(values), K[v])])
  })
}

# Runs starts 2 .. `starts` of the search `request` (the arguments of
# hvSearchOrderC) and keeps, per complexity, the network with the smallest
# BIC, the earlier start on ties; `nets` holds the first start's networks.
.hv_restarts <- function(nets, request, x, vars, starts) {
  cats <- request[[3]]
  word <- request[[13]]
  for (s in seq_len(starts)[-1]) {
    means <- .hv_random_means(x, cats, word)
    more <- .hv_run_search(hvSearchFromC, c(request, list(means, NULL)), vars)
    nets <- .hv_best_per_complexity(nets, more, x)
  }
  nets
}

# Networks of `a` and `b` merged by complexity (ascending); where both have
# one, the one with the smaller BIC, `a`'s on ties.
.hv_best_per_complexity <- function(a, b, x) {
  cx <- function(nets) vapply(nets, function(n) n@complexity, integer(1))
  ca <- cx(a)
  cb <- cx(b)
  for (k in seq_along(b)) {
    i <- match(cb[k], ca)
    if (is.na(i)) {
      a[[length(a) + 1L]] <- b[[k]]
      ca <- c(ca, cb[k])
    } else if (.hv_bic(b[[k]], x) < .hv_bic(a[[i]], x)) {
      a[[i]] <- b[[k]]
    }
  }
  a[order(ca)]
}
