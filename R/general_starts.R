# The fits of a general search from more than one start: the starts of the
# stand-in's search, ranked on their fits (.hv_general_rivals, at the end),
# and, with linear means, starts of their own.
#
# The stand-in's posteriors (R/general_search.R) come from a model in which
# the columns are independent inside a category, so on data whose columns
# move together inside clusters they start EM from clusters stretched along
# the correlations, and EM stays near them.  Each structure is therefore
# also fitted from the posteriors of a Gaussian mixture with a full
# covariance per component, fitted once per category count to the Gaussian
# columns; and when the call leaves the variance to the default, every
# structure is fitted with the linear means' variance per node and per
# category.  Of the fits of a structure the one of the lowest criterion
# that leans on no collapsed parameter stands.

# The function that gives, of the stand-in's network `standin`, the best
# fit from the starts above, `fitted` being its fit from the stand-in's
# posteriors under `cols` (with `standin` NULL, `fitted` is a network of
# its own, whose variants start from its posteriors); NULL when no column has a linear mean or the
# fits take no step.  `fit` is the fits' control, `criterion` the call's,
# `free` whether the variance was left to the default; `x` are the rows,
# `xs` their stand-in, `floors` those of x's columns.
.hv_linear_starts <- function(cols, x, xs, fit, criterion, free, floors) {
  linear <- cols$mean %in% "linear" & cols$model == "gaussian"
  if (!any(linear) || fit$maxIter < 1L)
    return(NULL)
  variants <- list(cols)
  if (free && any(linear & cols$variance %in% "node")) {
    other <- cols
    other$variance[linear] <- "category"
    variants <- c(variants, list(other))
  }
  gaussian <- x[, cols$model == "gaussian", drop = FALSE]
  mixtures <- list()
  mixture_of <- function(K) {
    key <- as.character(K)
    if (is.null(mixtures[[key]]))
      mixtures[[key]] <<- list(.hv_mixture_posteriors(gaussian, K))
    mixtures[[key]][[1]]
  }
  scale <- .hv_collapse_scale(x)
  penalty <- .hv_penalty(criterion, nrow(x))
  # every other start runs a few iterations first; the best of them goes
  # on to convergence only when it beats the stand-in's full fit
  brief <- utils::modifyList(fit, list(maxIter = min(fit$maxIter, 20L)))
  em <- function(g, control = brief)
    tryCatch(.hv_general_em(g, x, control, "hvSearch", floors), error = function(e) NULL)
  cost_of <- function(fits) vapply(fits, function(f) {
    if (is.null(f) || !is.finite(hvFitInfo(f)$loglik) || length(.hv_collapsed(f, scale)))
      return(Inf)
    # ICL ranks the starts by how sure each fit is of its categories too
    entropy <- if (criterion == "ICL") .hv_entropies(list(f), x, .hv_general_word) else 0
    -2 * hvFitInfo(f)$loglik + f@complexity * penalty + 2 * entropy
  }, 0)
  function(standin, fitted) {
    if (is.null(hvFitInfo(fitted)) || all(lengths(fitted@categories) == 1L))
      return(fitted)
    z <- lapply(lengths(fitted@categories), mixture_of)
    mixed <- !any(vapply(z, is.null, NA))
    fits <- list(fitted)
    for (k in seq_along(variants)) {
      g <- if (k == 1L) fitted
           else if (is.null(standin)) .hv_general_recast(fitted, variants[[k]], x, floors)
           else .hv_general_from(standin, variants[[k]], x, xs, floors)
      if (k > 1L)
        fits <- c(fits, list(em(g)))
      if (mixed)
        fits <- c(fits, list(em(.hv_start_from_posteriors(g, x, z, floors))))
    }
    cost <- cost_of(fits)
    best <- which.min(cost)
    if (!length(best) || best == 1L)
      return(fitted)
    full <- em(fits[[best]], fit)
    if (cost_of(list(full)) < cost_of(list(fitted))) full else fitted
  }
}

# `net` under the description `cols` (another variance rule): the M-step
# of `cols` from the posteriors of `net` on the rows `x`.
.hv_general_recast <- function(net, cols, x, floors) {
  r <- .hv_general_pass(net, x, posteriors = TRUE, families = TRUE, who = "hvSearch")
  net@columns <- cols
  net <- .hv_general_mstep(net, x, r, floors)
  net@complexity <- as.integer(.hv_general_df(net))
  net
}

# `net` with its tables and column parameters the M-step from the
# posteriors `z` (one matrix per node, rows as `x`): every node's hidden
# category taken independently from its own, so that a table starts from
# the products of its family's posteriors and no entry is 0.
.hv_start_from_posteriors <- function(net, x, z, floors) {
  families <- lapply(seq_along(z), function(v) {
    w <- matrix(1, nrow(x), 1L)
    for (u in c(as.integer(net@parents[[v]]), v)) {
      K <- ncol(z[[u]])
      # the earlier member of the family varies slowest, as in the tables
      w <- w[, rep(seq_len(ncol(w)), each = K), drop = FALSE] *
        z[[u]][, rep(seq_len(K), times = ncol(w)), drop = FALSE]
    }
    colSums(w)
  })
  .hv_general_mstep(net, x, list(families = families, posterior = z), floors)
}

# The posteriors (one row per row of `x`, one column per component) of a
# mixture of K Gaussians with a full covariance each, fitted by EM to the
# columns `x` from a k-means partition of the scaled columns, itself
# started from the K quantile groups of their first principal component
# (no random draw); NULL when `x` has a missing value or too few rows.
.hv_mixture_posteriors <- function(x, K, maxIter = 200L, tol = 1e-8) {
  n <- nrow(x)
  p <- ncol(x)
  if (!p || anyNA(x) || n < K * (p + 1L))
    return(NULL)
  s <- scale(x)
  s[, !is.finite(colSums(s))] <- 0
  pc <- drop(s %*% svd(s, nu = 0L, nv = 1L)$v)
  group <- cut(rank(pc, ties.method = "first"), K, labels = FALSE)
  centres <- rowsum(s, group) / as.vector(table(group))
  km <- tryCatch(stats::kmeans(s, centres, iter.max = 50L), error = function(e) NULL)
  z <- diag(K)[if (is.null(km)) group else km$cluster, , drop = FALSE]
  # a ridge of 1e-6 of each column's variance keeps every covariance
  # invertible on tied values
  ridge <- diag(1e-6 * pmax(apply(x, 2, stats::var), .Machine$double.eps), p)
  last <- -Inf
  for (it in seq_len(maxIter)) {
    nk <- colSums(z)
    if (any(nk < 1))
      break
    lp <- vapply(seq_len(K), function(k) {
      mu <- colSums(x * z[, k]) / nk[k]
      xc <- sweep(x, 2L, mu)
      R <- chol(crossprod(xc * sqrt(z[, k])) / nk[k] + ridge)
      q <- backsolve(R, t(xc), transpose = TRUE)
      log(nk[k] / n) - sum(log(diag(R))) - 0.5 * p * log(2 * pi) - 0.5 * colSums(q^2)
    }, numeric(n))
    top <- apply(lp, 1L, max)
    ll <- sum(top + log(rowSums(exp(lp - top))))
    z <- exp(lp - top)
    z <- z / rowSums(z)
    if (ll - last <= tol * abs(ll))
      break
    last <- ll
  }
  z
}

# The stand-in's networks `found` with each fitted by `fit_one` ("nets"),
# and, after several starts of its search (their networks in the
# attribute "starts"), each place of `found` taken by the rival of every
# start (same complexity and category counts on the stand-in, as
# .hv_rival_key says) whose fit has the lowest `criterion` on the rows
# `x`, the earlier start on ties ("found", in the same order).  The
# stand-in's choice among its starts rests on a Gaussian model of the
# columns; the fits rank the starts under the columns' own models.
.hv_general_rivals <- function(found, fit_one, criterion, x) {
  every <- unlist(attr(found, "starts"), recursive = FALSE)
  places <- unclass(found)
  if (!length(every) || criterion == "score")
    return(list(found = found, nets = lapply(places, fit_one)))
  key <- vapply(every, .hv_rival_key, character(1))
  wanted <- vapply(places, .hv_rival_key, character(1))
  # a place without rivals (the one-category baseline) is fitted alone
  pool <- c(every[key %in% wanted], places[!wanted %in% key])
  key <- c(key[key %in% wanted], wanted[!wanted %in% key])
  fitted <- lapply(pool, fit_one)
  # the fits' own criterion: their complexities may differ under linear means
  n <- nrow(x)
  entropy <- if (criterion == "ICL") .hv_entropies(fitted, x, .hv_general_word) else NA_real_
  tab <- .hv_figures(fitted, .hv_general_observed(fitted), n, n, entropy)
  # where no rival could be fitted, the stand-in's choice stands
  pick <- vapply(seq_along(places), function(i) {
    same <- which(key == wanted[i])
    best <- .hv_best(tab[same, , drop = FALSE], criterion)
    if (!is.na(best)) same[best]
    else same[vapply(pool[same], identical, logical(1), places[[i]])][1]
  }, integer(1))
  attributes(pool) <- NULL
  out <- pool[pick]
  nets <- fitted[pick]
  # (fitted once more when none of its rivals is the choice itself)
  lost <- which(is.na(pick))
  out[lost] <- places[lost]
  nets[lost] <- lapply(places[lost], fit_one)
  attributes(out) <- attributes(found)
  list(found = out, nets = nets)
}
