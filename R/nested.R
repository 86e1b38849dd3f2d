# Nested fits kept in order.  A network whose arcs include another's (the
# same nodes in the same order, the same categories) can represent the
# smaller one's distribution exactly: the smaller one's tables repeated over
# the configurations of the added parents, its densities unchanged.  Its
# maximum-likelihood fit can therefore never be worse.
#
# The networks of a search are fitted from such embeddings where they can
# be (warm starts): each from the fit of the network with the most arcs
# among those its arcs include, which EM then only has to carry as far as
# the added arcs take it, and which it never leaves for a lower
# log-likelihood; unless the network's own parameters (the search's)
# start higher, which then go first (host/fit_routine.cpp).  The networks of a search nest in long chains (one arc
# more at each complexity), and a chain is fitted one network after the
# other; every .hv_warm_chain-th network of a chain starts from its own
# parameters (the search's) instead, so that the chains' pieces run side
# by side on the threads (host/fit_routine.cpp).  The pieces are cut the
# same way for any thread count, and so are the fits.  A network whose
# fit, from the search's parameters or from a nested fit along its chain,
# is still below that of a network its arcs include is fitted again from
# that network's embedding and the better fit kept (.hv_mend_nested).
.hv_warm_chain <- 4L

# Which networks of `nets` nest in which: entry [j, i] is TRUE when the
# arcs of network j are a strict subset of those of network i, the two
# with the same nodes in the same order and the same numbers of
# categories.
.hv_nested_pairs <- function(nets) {
  codes <- lapply(nets, function(net) {
    pa <- lapply(net@parents, as.integer)
    (unlist(pa) - 1L) * length(pa) + rep(seq_along(pa), lengths(pa))
  })
  every <- unique(unlist(codes))
  has <- matrix(0, length(nets), length(every))
  has[cbind(rep(seq_along(nets), lengths(codes)), match(unlist(codes), every))] <- 1
  kind <- vapply(nets, function(net) paste(c(net@nodes, lengths(net@categories)), collapse = "
"),
                 character(1))
  # the arcs of j that i lacks
  outside <- has %*% t(1 - has)
  count <- lengths(codes)
  outside == 0 & outer(count, count, `<`) & outer(kind, kind, `==`)
}

# The order in which `nets` are fitted (by number of arcs, then position)
# and, in that order, the position of the network each starts from (0 for
# its own parameters), as the header says; with `runs` (per network, the
# search start it comes from), only from a network of its own start.
# `within`: .hv_nested_pairs(nets).
.hv_warm_plan <- function(nets, runs = NULL, within = .hv_nested_pairs(nets)) {
  arcs <- vapply(nets, function(net) sum(lengths(net@parents)), numeric(1))
  order <- order(arcs)
  arcs <- arcs[order]
  within <- within[order, order, drop = FALSE]
  if (!is.null(runs))
    within <- within & outer(runs[order], runs[order], `==`)
  count <- colSums(within)
  from <- depth <- integer(length(nets))
  for (k in which(count > 0)) {
    cand <- which(within[, k])
    j <- cand[which.max(arcs[cand])]
    if (depth[j] + 1L < .hv_warm_chain) {
      from[k] <- j
      depth[k] <- depth[j] + 1L
    }
  }
  list(order = order, from = from)
}

# .hv_fit_each of `nets` with the warm starts of .hv_warm_plan (`runs` and
# `within` as it takes them); the fits in the order of `nets`.
.hv_fit_warm <- function(nets, samples, word, control, progress = NULL, runs = NULL,
                         within = .hv_nested_pairs(nets)) {
  if (length(nets) < 2L)
    return(.hv_fit_each(nets, samples, word, control, progress))
  plan <- .hv_warm_plan(nets, runs, within)
  fits <- nets
  fits[plan$order] <- .hv_fit_each(nets[plan$order], samples, word, control, progress, plan$from)
  fits
}

# `fit` with its facts saying it started from the fit of a network with a
# subset of its arcs.
.hv_mark_embedded <- function(fit) {
  info <- .hv_fit_info(fit)
  info$embedded <- TRUE
  attr(fit@likelihood, "fit") <- info
  fit
}

# `fits` (fitted networks of one search on the columns `samples` holds,
# the fit's facts in each) with every network whose fitted log-likelihood
# (log-posterior, under a prior on the Gaussian parameters, which the
# embedding keeps as it is) is below that of a network its arcs include by
# more than 1e-6 fitted
# again from the best such network's embedding, the better fit kept.
# Networks are taken by ascending number of arcs (then position), so the
# smaller ones are final when a larger one is looked at and the result
# does not depend on how the fits were run; a network that cannot be
# fitted (no facts) is left alone.  `bar` (R/progress.R), when given,
# counts the fits again; `within`: .hv_nested_pairs(fits).
.hv_mend_nested <- function(fits, samples, word, control, bar = NULL,
                            within = .hv_nested_pairs(fits)) {
  ll <- vapply(fits, function(f) {
    info <- .hv_fit_info(f)
    if (is.null(info) || !is.finite(info$loglik)) NA_real_ else .hv_fit_climbed(info)
  }, numeric(1))
  arcs <- vapply(fits, function(f) sum(lengths(f@parents)), numeric(1))
  control$starts <- 0L
  # a strict subset has fewer arcs: one level at a time, in one fit call
  for (level in sort(unique(arcs[!is.na(ll)]))) {
    todo <- which(arcs == level & !is.na(ll))
    from <- vapply(todo, function(i) .hv_best_nested(within, ll, i), integer(1))
    todo <- todo[!is.na(from)]
    from <- from[!is.na(from)]
    if (!length(todo))
      next
    starts <- Map(.hv_embed_network, fits[from], fits[todo])
    if (!is.null(bar))
      bar$phase(sprintf("Fitting networks of %d arcs again from nested ones", level))
    again <- .hv_fit_each(starts, samples, word, control, bar$report)
    for (k in seq_along(todo)) {
      info <- .hv_fit_info(again[[k]])
      if (is.null(info) || !(.hv_fit_climbed(info) > ll[todo[k]]))
        next
      fits[[todo[k]]] <- .hv_mark_embedded(again[[k]])
      ll[todo[k]] <- .hv_fit_climbed(info)
    }
  }
  fits
}

# The position of the network of highest fitted log-likelihood among those
# whose arcs network `i`'s include (`within`, .hv_nested_pairs), when that
# exceeds i's by more than 1e-6; NA otherwise.
.hv_best_nested <- function(within, ll, i) {
  cand <- which(within[, i] & !is.na(ll) & ll > ll[i] + 1e-6)
  if (!length(cand)) NA_integer_ else cand[which.max(ll[cand])]
}

# `big` (whose arcs include `small`'s) holding `small`'s distribution: each
# node's table row for a configuration of its parents is `small`'s row for
# the configuration of the parents it has there, and the densities are
# `small`'s.  Tables keep `big`'s layout (nested lists, the first parent
# outermost, or one flat vector per node).
.hv_embed_network <- function(small, big) {
  cats <- lengths(big@categories)
  for (v in seq_along(big@parents)) {
    K <- cats[v]
    rows <- matrix(unlist(small@probabilities[[v]]), ncol = K, byrow = TRUE)
    pb <- as.integer(big@parents[[v]])
    if (!length(pb)) {
      big@probabilities[[v]] <- rows[1, ]
      next
    }
    # every configuration of big's parents, the first parent slowest
    configs <- .hv_combinations(cats[pb])
    r <- rep(1, nrow(configs))
    for (u in as.integer(small@parents[[v]]))
      r <- (r - 1) * cats[u] + configs[, match(u, pb)]
    flat <- as.vector(t(rows[r, , drop = FALSE]))
    big@probabilities[[v]] <- if (is.list(big@probabilities[[v]]))
      .hv_nest_table(flat, cats[pb], K) else flat
  }
  big@betas <- small@betas
  big@sigmas <- small@sigmas
  if (.hasSlot(big, "variances"))
    big@variances <- small@variances
  big
}

# A flat table (rows of K, the first parent slowest) as nested lists, one
# level per parent with `pc` categories each.
.hv_nest_table <- function(flat, pc, K) {
  if (!length(pc))
    return(flat)
  size <- length(flat) / pc[1]
  lapply(seq_len(pc[1]), function(i)
    .hv_nest_table(flat[(i - 1) * size + seq_len(size)], pc[-1], K))
}

# The search result `res` with its fitted networks kept in order as
# .hv_mend_nested does, across networks fitted at different times (an
# order search fits some networks per order, the rest in tasks of a few),
# under `control`; the figures of a network fitted again follow its fit.
.hv_mend_result <- function(res, control) {
  nets <- unclass(res)
  fitted <- which(!vapply(nets, function(net) is.null(.hv_fit_info(net)), logical(1)))
  if (length(fitted) < 2L)
    return(res)
  x <- attr(res, "data")
  word <- .hv_result_model(res)
  before <- vapply(nets[fitted], function(net) .hv_fit_info(net)$loglik, numeric(1))
  cols <- lapply(nets[fitted], .hv_node_columns, data = x)
  key <- vapply(cols, paste, character(1), collapse = ",")
  for (k in unique(key)) {
    hit <- fitted[key == k]
    rows <- .hv_observed_rows(.hv_module_samples(x, cols[[which(key == k)[1]]]))
    nets[hit] <- .hv_mend_nested(nets[hit], rows, word, control)
  }
  after <- vapply(nets[fitted], function(net) .hv_fit_info(net)$loglik, numeric(1))
  changed <- fitted[!mapply(identical, after, before)]
  out <- nets
  attributes(out) <- attributes(res)
  if (length(changed)) {
    fig <- .hv_result_figures(res)
    fig[changed, ] <- .hv_figures(nets[changed], after[match(changed, fitted)],
                                  .hv_search_n(res), attr(res, "n"), data = x)
    attr(out, "figures") <- fig
  }
  out
}
