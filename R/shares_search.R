# The search's networks of shared hidden categories (R/shares.R).  With
# linear means, a network whose nodes all share along its arcs is a mixture
# of linear Gaussian networks of one structure; the stand-in's search never
# proposes one (its tables are free), and the criterion charges a free
# table for every entry, so these candidates are made here: for every count
# of categories the search tried, the structures of the one-category
# ladder (R/linear_ladder.R) with every node sharing, each fitted from the
# posteriors of the full-covariance mixture of that count
# (R/general_starts.R), with both variance rules when the call left the
# variance to the default.  They then compete under the criterion with
# every other network of their count.

# How many of the ladder's structures become shared candidates: the
# fullest and others spread evenly over the ladder's numbers of slopes
# (0: none).
.hv_shared_structure_count <- function() getOption("halvik.sharedStructures", 4L)

# `nets` (the search's fitted general networks on the rows `x`) with the
# shared candidates of every count of two or more categories among them,
# each in the place of the network of its count and complexity when it is
# more likely, else after the networks of its count.  The ladder is that
# of the best order climbed from `orders` in `space` on `criterion`
# (.hv_linear_candidates); `fit` is the fits' control, `free` whether the
# variance was left to the default, `floors` those of x's columns.  The
# mixture start needs every Gaussian value, so rows with missing ones get
# no shared candidates.
.hv_with_shared <- function(nets, cols, x, floors, fit, free, space, orders, criterion) {
  linear <- cols$mean %in% "linear" & cols$model == "gaussian"
  gaussian <- x[, cols$model == "gaussian", drop = FALSE]
  if (!any(linear) || !length(nets) || fit$maxIter < 1L || anyNA(gaussian))
    return(nets)
  structures <- .hv_shared_structures(.hv_linear_candidates(x, cols, space, orders, criterion))
  if (!length(structures))
    return(nets)
  variants <- list(cols)
  if (free && any(linear & cols$variance %in% "node")) {
    variants[[2]] <- cols
    variants[[2]]$variance[linear] <- "category"
  }
  counts <- vapply(nets, function(net) {
    k <- lengths(net@categories)
    if (all(k == k[1])) k[1] else NA_integer_
  }, integer(1))
  scale <- .hv_collapse_scale(x)
  # a network of each count to shape the candidates of that count from
  templates <- nets[match(unique(counts[!is.na(counts) & counts >= 2L]), counts)]
  for (template in templates) {
    z <- .hv_mixture_posteriors(gaussian, length(template@categories[[1]]))
    if (is.null(z))
      next
    fits <- unlist(lapply(variants, function(variant) lapply(structures, function(pa)
      .hv_shared_fit(template, variant, pa, x, z, floors, fit, scale))), recursive = FALSE)
    for (f in Filter(Negate(is.null), fits))
      nets <- .hv_join_by_complexity(nets, f)
  }
  nets
}

# Of the ladder's structures (lists of parents, in growing number of
# slopes), those with an arc that become shared candidates.
.hv_shared_structures <- function(ladder) {
  arcs <- which(vapply(ladder, function(pa) sum(lengths(pa)) > 0L, logical(1)))
  want <- .hv_shared_structure_count()
  if (length(arcs) > want)
    arcs <- arcs[unique(round(seq(length(arcs), 1, length.out = want)))]
  ladder[arcs]
}

# The network of `template`'s count with the parents `pa`, the columns'
# description `cols` and every node sharing, fitted by EM under `fit` from
# the mixture's posteriors `z` (one column per category); NULL when it
# cannot be fitted (its exact inference above the budget, say) or its fit
# leans on a collapsed parameter (a category on tied values; `scale` is
# .hv_collapse_scale's of x).
.hv_shared_fit <- function(template, cols, pa, x, z, floors, fit, scale) {
  net <- template
  net@columns <- cols
  net@shares <- integer(0)
  net <- .hv_share_all(.hv_reshape_slopes(.hv_restructure(net, pa, .hv_general_word)))
  tryCatch({
    net <- .hv_start_from_posteriors(net, x, rep(list(z), length(pa)), floors)
    net <- .hv_general_em(net, x, fit, "hvSearch", floors)
    if (!length(.hv_collapsed(net, scale))) net
  }, error = function(e) NULL)
}

# `nets` with the fitted network `net` in the place of the network of the
# same category counts and complexity when it is more likely, else kept
# out of it; after the last network of its counts when there is none.
.hv_join_by_complexity <- function(nets, net) {
  ll <- hvFitInfo(net)$loglik
  if (!is.finite(ll))
    return(nets)
  key <- function(g) paste(c(lengths(g@categories), g@complexity[1]), collapse = ",")
  counts <- function(g) paste(lengths(g@categories), collapse = ",")
  same <- which(vapply(nets, key, "") == key(net))
  if (length(same)) {
    old <- hvFitInfo(nets[[same[1]]])$loglik
    if (is.null(old) || !is.finite(old) || ll > old)
      nets[[same[1]]] <- net
    return(nets)
  }
  mine <- which(vapply(nets, counts, "") == counts(net))
  append(nets, list(net), after = if (length(mine)) max(mine) else length(nets))
}

# The share climb from `net`, fitted to the rows `x`: while some node with
# a category of its own would lower the criterion (`penalty` per free
# parameter) by sharing the category of one of its parents of the same
# count, the best such share is made.  Each candidate starts from `net`
# with the node's column parameters the M-step from that parent's
# posteriors, so that its categories mean the parent's; the candidates
# are ranked on a brief fit (10 EM iterations), and the best goes on by
# EM under `fit`.  One that leans on a collapsed parameter (`scale`) is
# not taken.  Returns the network reached, `net` itself when no share
# gains.
.hv_share_climb <- function(net, x, floors, fit, penalty, scale) {
  cost <- function(g) -2 * hvFitInfo(g)$loglik + g@complexity * penalty
  brief <- utils::modifyList(fit, list(maxIter = min(fit$maxIter, 10L)))
  now <- cost(net)
  repeat {
    moves <- .hv_share_moves(net, x, floors, brief, scale)
    if (!length(moves))
      return(net)
    best <- moves[[which.min(vapply(moves, cost, 0))]]
    full <- tryCatch(.hv_general_em(best, x, fit, "hvSearch", floors), error = function(e) NULL)
    if (is.null(full) || length(.hv_collapsed(full, scale)) || !(cost(full) < now))
      return(net)
    net <- full
    now <- cost(full)
  }
}

# Every network one share away from `net`, fitted (.hv_share_climb).
.hv_share_moves <- function(net, x, floors, fit, scale) {
  cats <- lengths(net@categories)
  cols <- net@columns
  pass <- tryCatch(.hv_general_pass(net, x, posteriors = TRUE, who = "hvSearch"),
                   error = function(e) NULL)
  if (is.null(pass))
    return(list())
  moves <- list()
  for (v in which(.hv_shares(net) == 0L)) for (u in as.integer(net@parents[[v]])) {
    if (cats[u] != cats[v])
      next
    g <- .hv_set_share(net, v, u)
    g@columnParameters[[v]] <- .hv_column_mstep(x[, v], pass$posterior[[u]], cols$model[v],
                                                cols$variance[v], net@columnParameters[[v]],
                                                floors[v],
                                                x[, .hv_linear_parents(net, v), drop = FALSE])
    f <- tryCatch(.hv_general_em(g, x, fit, "hvSearch", floors), error = function(e) NULL)
    if (!is.null(f) && is.finite(hvFitInfo(f)$loglik) && !length(.hv_collapsed(f, scale)))
      moves[[length(moves) + 1L]] <- f
  }
  moves
}

# `nets` (a search's fitted general networks on the rows `x`, after its
# climb) with the share climb's network from the best of every count of
# two or more categories under `criterion`, where it gains, joined as the
# shared candidates are.  Only for BIC and AIC, a fitting search
# (`control`, the refine control), every Gaussian value observed (the
# moves' starts take no coupled moments) and options(halvik.shareClimb =
# TRUE): off by default, since on quakes and iris in 5-fold
# cross-validation the shares it adds lower the training BIC but also the
# held-out log-likelihood (quakes by 0.15 per row).
.hv_with_share_climb <- function(nets, x, floors, control, criterion) {
  cols <- if (length(nets)) nets[[1]]@columns
  if (is.null(control) || !criterion %in% c("BIC", "AIC") || !any(cols$mean %in% "linear") ||
      anyNA(x[, cols$model == "gaussian", drop = FALSE]) ||
      !isTRUE(getOption("halvik.shareClimb", FALSE)))
    return(nets)
  penalty <- .hv_penalty(criterion, nrow(x))
  scale <- .hv_collapse_scale(x)
  cost <- vapply(nets, function(g) {
    info <- hvFitInfo(g)
    if (is.null(info) || !is.finite(info$loglik) || length(.hv_collapsed(g, scale))) Inf
    else -2 * info$loglik + g@complexity * penalty
  }, 0)
  counts <- vapply(nets, function(g) paste(lengths(g@categories), collapse = ","), "")
  starts <- vapply(split(seq_along(nets), counts), function(i) i[which.min(cost[i])], 1L)
  starts <- starts[is.finite(cost[starts]) &
                   vapply(nets[starts], function(g) max(lengths(g@categories)) >= 2L, NA)]
  for (g in nets[starts]) {
    got <- .hv_share_climb(g, x, floors, control, penalty, scale)
    if (!identical(got, g))
      nets <- .hv_join_by_complexity(nets, got)
  }
  nets
}
