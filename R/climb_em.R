# The climb's fitter (R/climb.R) for networks of the module's models: each
# structure is fitted by the module's exact EM, warm-started from the
# fitted network it moves from.
#
# The warm start of a moved structure keeps every density and every table
# of a node whose parents did not change; a node whose parents changed
# gets, for each configuration of its new parents, the mean of its old
# table's rows that agree with that configuration on the parents both sets
# share.  An added parent therefore leaves the distribution as it was (the
# rows repeat over the new parent's categories), and the first EM step
# re-estimates the node's table from the expected family counts under the
# current fit's posteriors; a removed parent is averaged out.
#
# The moves are first ranked without a fit (R/climb_rank.R); the best
# ranked go on to brief fits.  A brief fit is 2 plain EM iterations (3 E-steps, one inference pass
# each, all moves of a step in one call of the routine) on at most
# `.hv_rank_rows` observations, evenly spaced through the data, beside
# the same brief fit of the network the moves start from.  A move promises
# that network's log-likelihood plus n / m times (on m of n observations)
# what its fit heads for (extrapolated, .hv_climb_limit) beyond where the
# start's own heads: what the start gains by itself (it is converged only
# to the fit's tol, and on fewer observations it moves to fit those)
# favours no move.  The ranking then costs the same on any number of
# observations; the full fits, which decide, run on all of them under the
# search's `refine` control, from the brief fit's parameters.
.hv_rank_rows <- 2000L

# The fitter on `samples` (the module's layout, at least one value per
# column) for networks of model `word`, full fits under `control`
# (.hv_refine_control); `bars(what)`, when given, opens the progress bar
# (.hv_count_bar) of one call's fits, `what` saying which.  With
# `entropy`, every full fit has the entropy of its categories' posterior
# on `samples` (for an ICL).
.hv_em_fitter <- function(samples, word, control, bars = NULL, entropy = FALSE) {
  control$starts <- 0L
  # under the fit's prior, if any, as the full fits are
  brief <- list(starts = 0L, tol = 0, maxIter = 2L, accelerate = FALSE, prior = control$prior)
  n <- ncol(samples)
  few <- if (n > .hv_rank_rows)
    .hv_observed_rows(samples[, unique(round(seq(1, n, length.out = .hv_rank_rows))),
                              drop = FALSE])
  scale <- NULL
  # the full fits (under `control`) or the brief ones of the ranking
  run <- function(nets, rows, full, what) {
    bar <- if (!is.null(bars)) bars(what)
    if (!is.null(bar))
      on.exit(bar$done())
    fits <- .hv_fit_each(nets, rows, word, if (full) control else brief, bar$report)
    out <- lapply(fits, .hv_em_fitted)
    # a full fit that leans on a collapsed parameter (R/trust.R) has no
    # criterion to climb to
    if (full && length(fits)) {
      if (is.null(scale))
        scale <<- .hv_collapse_scale(samples, .hv_node_names(fits[[1]]))
      low <- vapply(fits, function(f) length(.hv_collapsed(f, scale)) > 0L, logical(1))
      out[low] <- list(NULL)
      if (entropy)
        out <- lapply(out, function(f) {
          if (!is.null(f))
            f$entropy <- sum(.Call(hvInferenceC, f$model, word, samples, "entropy"))
          f
        })
    }
    out
  }
  list(rank = function(structures, current)
    .hv_rank_moves(current, structures, if (is.null(few)) samples else few, word, n),
    fit = function(structures, from, quick) {
    own <- from
    of <- rep_len(seq_along(own), length(structures))
    starts <- Map(function(pa, k) .hv_restructure(own[[k]]$model, pa, word), structures, of)
    if (!quick)
      return(run(starts, samples, TRUE, "fitting the best"))
    rows <- if (is.null(few)) samples else few
    # the moves and, after them, each network they move from, briefly too
    out <- run(c(starts, lapply(own, `[[`, "model")), rows, FALSE, "ranking the moves")
    base <- out[length(starts) + seq_along(own)]
    Map(function(b, k) {
      if (is.null(b) || is.null(base[[k]]))
        return(NULL)
      # what the move adds to where its network heads by itself, on the
      # scale of every observation
      b$promise <- own[[k]]$loglik + (.hv_climb_limit(b$trace) -
                                        .hv_climb_limit(base[[k]]$trace)) * n / ncol(rows)
      b
    }, out[seq_along(starts)], of)
  })
}

# A network fitted by .hv_fit_each as a fitted model of the climb; NULL
# for one that could not be fitted.
.hv_em_fitted <- function(net) {
  info <- hvFitInfo(net)
  if (is.null(info) || !is.finite(info$loglik))
    return(NULL)
  list(parents = lapply(net@parents, as.integer), loglik = info$loglik,
       complexity = as.integer(net@complexity[1]), trace = info$trace, model = net)
}

# `net` with the parents `parents` (one integer vector per node), its
# tables carried over as the header says (a node that loses the parent
# whose category it shares gets a table of its own, R/shares.R), its
# complexity recounted.
.hv_restructure <- function(net, parents, word) {
  before <- net
  cats <- lengths(net@categories)
  flat_tables <- identical(net@objectName, "kovNetworkC")
  for (v in seq_along(parents)) {
    old <- as.integer(net@parents[[v]])
    new <- as.integer(parents[[v]])
    if (identical(old, new))
      next
    flat <- .hv_carry_table(unlist(net@probabilities[[v]]), old, new, cats, cats[v])
    net@probabilities[[v]] <- if (flat_tables) flat else .hv_nest_table(flat, cats[new], cats[v])
    net@parents[v] <- list(if (length(new)) new else NULL)
    if (.hv_is_general(net))
      net <- .hv_keep_share(net, v, before)
  }
  net@maxParents <- as.integer(max(0L, lengths(net@parents)))
  net@complexity <- as.integer(.hv_df(net, word))
  net
}

# Node v's table (`flat`: rows of K, the first parent slowest) over the
# parents `old` carried to the parents `new`: each new row the mean of the
# old rows that agree with it on the shared parents.
.hv_carry_table <- function(flat, old, new, cats, K) {
  rows <- matrix(flat, ncol = K, byrow = TRUE)
  both <- union(new, old)
  if (!length(both))
    return(flat)
  configs <- .hv_combinations(cats[both])
  index <- function(ps) {
    r <- rep(1, nrow(configs))
    for (u in ps)
      r <- (r - 1) * cats[u] + configs[, match(u, both)]
    r
  }
  from <- index(old)
  to <- index(new)
  sums <- rowsum(rows[from, , drop = FALSE], to, reorder = TRUE)
  means <- sums / as.vector(rowsum(rep(1, length(to)), to, reorder = TRUE))
  as.vector(t(means))
}
