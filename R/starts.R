# Restarts of the fixed-order search from random starting means, and the
# score that compares networks found from different starts or orders.

# What a network costs under `criterion` on `data`, smaller being better:
# its observed-data BIC, AIC or ICL (R/criteria.R), minus its score
# (loglik - complexity * log(n) / 2 on the search's own log-likelihood) for
# "score".  A network that cannot be scored costs Inf.
.hv_cost <- function(net, data, criterion) {
  if (criterion == "score")
    return(-(net@likelihood - net@complexity * log(nrow(data)) / 2))
  ll <- tryCatch(logLik(net, data), error = function(e) NULL)
  if (is.null(ll))
    return(Inf)
  bic <- stats::BIC(ll)
  entropy <- if (criterion == "ICL") .hv_entropies(list(net), data, .hv_network_model(net, NULL))
             else NA_real_
  cost <- c(BIC = bic, .hv_derived_criteria(attr(ll, "df"), bic, attr(ll, "nobs"), entropy))[[criterion]]
  if (is.finite(cost)) cost else Inf
}

# Starting means of one restart, one element per column of `x`: `K[v]`
# distinct values of column v drawn at random, sorted.  Poisson and
# exponential means must be positive, so only positive values are drawn
# there.  A column with too few distinct values gets NULL: the module's own
# start (evenly spaced over its range).
.hv_random_means <- function(x, K, word) {
  lapply(seq_len(ncol(x)), function(v) {
    values <- unique(x[, v])
    if (.hv_model_row(word)$nonNegative)
      values <- values[values > 0]
    if (length(values) < K[v])
      return(NULL)
    sort(values[sample.int(length(values), K[v])])
  })
}

# Runs starts 2 .. `starts` of the search `request` (the arguments of
# hvSearchOrderC) and keeps, per complexity, the network of smallest cost,
# the earlier start on ties; `nets` holds the first start's networks, and
# `offset` is what .hv_run_search adds to the log-likelihoods.
.hv_restarts <- function(nets, request, x, vars, starts, criterion, offset = 0) {
  cats <- request$categories
  word <- request$model
  stops <- attr(nets, "emStop")
  runs <- list(nets)
  for (s in seq_len(starts)[-1]) {
    means <- .hv_random_means(x, cats, word)
    more <- .hv_run_search(hvSearchFromC, c(request, list(betas = means, sigmas = NULL)), vars,
                           offset)
    stops <- rbind(stops, attr(more, "emStop"))
    runs[[s]] <- more
    nets <- .hv_best_per_complexity(nets, more, x, criterion)
  }
  # how every start ended, one row each
  attr(nets, "emStop") <- stops
  # every start's networks, for the choice on fitted figures
  # (.hv_refine_starts)
  attr(nets, "starts") <- lapply(runs, function(r) {
    attributes(r) <- NULL
    r
  })
  nets
}

# The networks of a search fitted by exact EM (.hv_refine), as .hv_refine
# returns them.  After several starts (their networks in the attribute
# "starts" of `nets`, which holds per complexity the network chosen while
# searching), every start's networks are fitted and each complexity keeps
# the one the criterion prefers once fitted (.hv_fit_rivals).  The score
# rests on the search's own figures, and its choice while searching stands.
.hv_refine_starts <- function(nets, x, word, control, criterion, samples = NULL,
                              progress = FALSE) {
  runs <- attr(nets, "starts")
  attr(nets, "starts") <- NULL
  if (is.null(runs) || criterion == "score")
    return(.hv_refine(nets, x, word, control, "hvSearch", samples, progress))
  .hv_fit_rivals(nets, unlist(runs, recursive = FALSE), x, word, control, criterion, "hvSearch",
                 samples, progress, rep(seq_along(runs), lengths(runs)))
}

# `nets` fitted by exact EM (.hv_refine), each replaced by the network the
# criterion prefers once fitted among its rivals: the networks of `every`
# (which holds `nets` and the networks of other starts, all fitted) of its
# complexity and category counts (the lowest fitted BIC, AIC or ICL; the
# earlier in `every` on ties).  A fit can reverse the order of two starts,
# so a choice on the networks as found could return a worse fitted network
# than one start gives.  Where none of its rivals could be fitted, a
# network keeps its own form.
.hv_fit_rivals <- function(nets, every, x, word, control, criterion, who, samples = NULL,
                           progress = FALSE, runs = NULL) {
  fitted <- .hv_refine(every, x, word, control, who, samples, progress, runs)
  key <- vapply(every, .hv_rival_key, character(1))
  # at one complexity BIC and AIC order networks as -observed does, ICL
  # as -observed + entropy
  cost <- -fitted$observed
  if (criterion == "ICL")
    cost <- cost + .hv_entropies(fitted$nets, x, word)
  keep <- vapply(nets, function(net) {
    same <- which(key == .hv_rival_key(net))
    if (any(is.finite(cost[same])))
      return(same[which.min(replace(cost[same], !is.finite(cost[same]), Inf))])
    same[vapply(every[same], identical, logical(1), net)][1]
  }, integer(1))
  list(nets = fitted$nets[keep], observed = fitted$observed[keep])
}

# What networks of different starts share when they are rivals for one
# place in a result: their complexity and their category counts.
.hv_rival_key <- function(net) paste(c(net@complexity, lengths(net@categories)), collapse = ",")

# The networks of every start of `res` (its attribute "starts", a list of
# the starts' networks) that are rivals of `nets`, after those of `nets`
# that have none; just `nets` when `res` keeps no starts.
.hv_rivals_of <- function(nets, res) {
  every <- unlist(attr(res, "starts"), recursive = FALSE)
  key <- vapply(every, .hv_rival_key, character(1))
  wanted <- vapply(nets, .hv_rival_key, character(1))
  c(nets[!wanted %in% key], every[key %in% wanted])
}

# Networks of `a` and `b` merged by complexity (ascending); where both have
# one, the one of smaller cost, `a`'s on ties.
.hv_best_per_complexity <- function(a, b, x, criterion) {
  cx <- function(nets) vapply(nets, function(n) n@complexity, integer(1))
  ca <- cx(a)
  cb <- cx(b)
  for (k in seq_along(b)) {
    i <- match(cb[k], ca)
    if (is.na(i)) {
      a[[length(a) + 1L]] <- b[[k]]
      ca <- c(ca, cb[k])
    } else if (.hv_cost(b[[k]], x, criterion) < .hv_cost(a[[i]], x, criterion)) {
      a[[i]] <- b[[k]]
    }
  }
  a[order(ca)]
}
