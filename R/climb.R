# A climb over structures by single-arc moves (additions, deletions,
# reversals, and swaps of a parent for another, or for a reversed arc,
# where a node has all the parents it may have; over acyclic graphs also
# two arcs out of one node reversed together), scored by a criterion of fitted models: from a fitted model,
# every move the space allows is fitted briefly, the moves are ranked by
# the criterion at the log-likelihood those brief fits head for, the most
# promising are fitted fully (where the fitter ranks moves cheaply, only
# the moves it ranks best are fitted briefly), and the best that lowers the criterion is
# taken; the climb ends when no move lowers it (or at a bound).
#
# The climb knows nothing of the models it fits.  It works through:
#
# - a fitted model, a list with
#     parents     one integer vector of parent numbers per node (nodes are
#                 numbered 1..p);
#     loglik      the observed-data log-likelihood of the fit;
#     complexity  its count of free parameters;
#     trace       the log-likelihoods of its iterations, last = loglik
#                 (needed of brief fits only);
#     promise     optional, of brief fits: the log-likelihood the fit
#                 heads for (else extrapolated from the trace);
#     entropy     optional, of full fits: what the cost adds to the
#                 log-likelihood's part (the entropy of the categories'
#                 posterior, for an ICL); brief fits and ranks are taken
#                 at the entropy of the model they move from;
#     model       the fitted object itself, which only the fitter reads.
# - a fitter, a list with the function
#     fit(structures, from, quick): fits each structure of the list
#       `structures` (each a list of parents as above), warm-started from
#       the fitted model of the list `from` at the same position, and
#       returns a list of fitted models (NULL where a structure cannot be
#       fitted).  `quick` TRUE asks for a few iterations, which rank the
#       moves; FALSE for a fit to convergence.  Fits must not depend on
#       anything but their arguments (the climb's result then does not
#       either).
#   and optionally
#     rank(structures, current): for each structure one move away from the
#       fitted model `current`, a list of the log-likelihood it promises
#       (`loglik`) and its `complexity`, without fitting it: only the
#       moves it ranks best are then fitted briefly (.hv_climb_shortlist).
# - a space (.hv_climb_space): which parents each node may have.
# - a cost, function(loglik, complexity, entropy), smaller being better (a
#   BIC, an AIC, or an ICL, which alone reads the entropy).
#
# The fitter of today's networks is .hv_em_fitter (R/climb_em.R); a model
# whose fits are its own only needs to supply such a fitter.

# The structures a climb may visit over p nodes: `allowed[u, v]` says
# whether u may be a parent of v, `required[u, v]` whether the arc u -> v
# must stay (it is never deleted nor reversed), at most `maxParents`
# parents per node and a complexity of at most `maxComplexity`.  With
# `acyclic` FALSE the allowed arcs follow an order (no move can make a
# cycle), else every move is checked.
.hv_climb_space <- function(p, allowed = NULL, required = NULL, maxParents = p - 1L,
                            acyclic = TRUE, maxComplexity = Inf) {
  if (is.null(allowed))
    allowed <- matrix(TRUE, p, p)
  if (is.null(required))
    required <- matrix(FALSE, p, p)
  diag(allowed) <- FALSE
  list(p = p, allowed = allowed, required = required, maxParents = as.integer(maxParents),
       acyclic = acyclic, maxComplexity = maxComplexity)
}

# The space of a fixed-order search: u may be a parent of v when u comes
# first in `ord` and (with a pool) is in v's pool; fixed parents stay.
.hv_order_space <- function(ord, pool, fixed, maxParents, maxComplexity = Inf) {
  p <- length(ord)
  rank <- match(seq_len(p), ord)
  allowed <- outer(rank, rank, "<")
  .hv_pool_space(allowed, pool, fixed, maxParents, acyclic = FALSE, maxComplexity)
}

# `allowed` narrowed to the pools (one element per node, NULL for none;
# the whole list NULL for no pools), the fixed parents required.
.hv_pool_space <- function(allowed, pool, fixed, maxParents, acyclic, maxComplexity = Inf) {
  p <- nrow(allowed)
  if (!is.null(pool))
    for (v in seq_len(p))
      allowed[setdiff(seq_len(p), pool[[v]]), v] <- FALSE
  required <- matrix(FALSE, p, p)
  for (v in seq_along(fixed))
    required[fixed[[v]], v] <- TRUE
  .hv_climb_space(p, allowed, required, maxParents, acyclic, maxComplexity)
}

# Every single-arc move from `parents` the space allows: a list of
# list(parents = the structure after the move, move = "add"/"delete"/
# "swap"/"reverse"/"collide", from, to (the arc u -> v the move adds,
# deletes or reverses; for a swap, the arc it adds in place of one of v's
# parents, `out`; for a reversal into a node with all the parents it may
# have, the parent it takes out, `out`; for a collide, the arcs from and
# out -> to it makes of to -> from and to -> out)).  Deletions first, then additions, swaps,
# reversals, collides, each by child then parent: the order ties are
# broken in.
.hv_climb_moves <- function(parents, space) {
  p <- space$p
  has <- matrix(FALSE, p, p)
  for (v in seq_len(p))
    has[parents[[v]], v] <- TRUE
  size <- lengths(parents)
  out <- list()
  put <- function(pa, move, u, v, gone = NA_integer_)
    out[[length(out) + 1L]] <<- list(parents = pa, move = move, from = u, to = v, out = gone)
  for (v in seq_len(p)) for (u in which(has[, v] & !space$required[, v]))
    put(.hv_drop_parent(parents, v, u), "delete", u, v)
  reach <- if (space$acyclic) .hv_reach(has) else NULL
  addable <- function(v) {
    u <- which(space$allowed[, v] & !has[, v])
    if (is.null(reach)) u else u[!reach[v, u]]
  }
  for (v in seq_len(p))
    if (size[v] < space$maxParents)
      for (u in addable(v))
        put(.hv_add_parent(parents, v, u), "add", u, v)
  # A node with all the parents it may have can change one only by a
  # swap: a deletion alone may lose more than the parent it makes room for
  # would gain.  (A path from v to w never passes through an arc into v,
  # so removing one leaves the additions allowed as they were.)
  for (v in which(size >= space$maxParents & size > 0L))
    for (u in which(has[, v] & !space$required[, v]))
      for (w in addable(v))
        put(.hv_add_parent(.hv_drop_parent(parents, v, u), v, w), "swap", w, v, u)
  if (space$acyclic) {
    turnable <- function(u, v) has[u, v] && !space$required[u, v] && space$allowed[v, u]
    for (v in seq_len(p)) for (u in which(has[, v])) {
      pa <- .hv_drop_parent(parents, v, u)
      # a cycle through the reversed arc needs another path from u to v
      if (!turnable(u, v) || .hv_reach_one(pa, u, v))
        next
      if (size[u] < space$maxParents)
        put(.hv_add_parent(pa, u, v), "reverse", u, v)
      else
        # u has all the parents it may have: the reversal takes one's place
        for (w in setdiff(which(has[, u] & !space$required[, u]), v))
          put(.hv_add_parent(.hv_drop_parent(pa, u, w), u, v), "reverse", u, v, w)
    }
    # Two arcs out of one node reversed together, a fork made a collider:
    # reversed one at a time, the first gives an equivalent graph (the same
    # fit), so a climb that takes only strict gains would not go through it.
    for (u in seq_len(p)) {
      kids <- which(vapply(seq_len(p), function(v) turnable(u, v), logical(1)))
      if (length(kids) < 2L || size[u] + 2L > space$maxParents)
        next
      for (pair in utils::combn(kids, 2L, simplify = FALSE)) {
        pa <- .hv_drop_parent(.hv_drop_parent(parents, pair[1], u), pair[2], u)
        if (!.hv_reach_one(pa, u, pair[1]) && !.hv_reach_one(pa, u, pair[2]))
          put(.hv_add_parent(.hv_add_parent(pa, u, pair[1]), u, pair[2]), "collide", pair[1], u,
              pair[2])
      }
    }
  }
  out
}

.hv_drop_parent <- function(parents, v, u) {
  parents[[v]] <- setdiff(parents[[v]], u)
  parents
}

.hv_add_parent <- function(parents, v, u) {
  parents[[v]] <- c(parents[[v]], as.integer(u))
  parents
}

# reach[a, b]: a directed path leads from a to b in the graph `has`
# (has[u, v] for the arc u -> v), by repeated squaring of the adjacency.
.hv_reach <- function(has) {
  r <- has
  repeat {
    nxt <- r | (r %*% r > 0)
    if (identical(nxt, r))
      return(r)
    r <- nxt
  }
}

# Whether a directed path leads from node `a` to node `b` under `parents`.
.hv_reach_one <- function(parents, a, b) {
  p <- length(parents)
  children <- lapply(seq_len(p), function(u) which(vapply(parents, function(pa) u %in% pa,
                                                          logical(1))))
  seen <- rep(FALSE, p)
  todo <- a
  while (length(todo)) {
    seen[todo] <- TRUE
    todo <- setdiff(unlist(children[todo]), which(seen))
    if (b %in% todo)
      return(TRUE)
  }
  FALSE
}

# The log-likelihood a brief fit heads for: its last value plus the rest
# of a geometric series of its last two steps (Aitken's extrapolation),
# the rate held below 0.9 so that a slow start is not over-promised.
.hv_climb_limit <- function(trace) {
  k <- length(trace)
  last <- trace[k]
  if (k < 3L)
    return(last)
  d1 <- trace[k - 1L] - trace[k - 2L]
  d2 <- trace[k] - trace[k - 1L]
  if (!is.finite(d1) || !is.finite(d2) || d1 <= 0 || d2 <= 0)
    return(last)
  r <- min(d2 / d1, 0.9)
  last + d2 * r / (1 - r)
}

# The controls of a climb: TRUE (defaults), FALSE (none: NULL) or a list
# with some of maxMoves (moves taken at most), seconds (time at most,
# checked after each move) and width (moves fitted fully at a time).
.hv_climb_control <- function(climb) {
  if (isFALSE(climb))
    return(NULL)
  if (isTRUE(climb))
    climb <- list()
  names_ok <- c("maxMoves", "seconds", "width")
  if (!is.list(climb) || (length(climb) && (is.null(names(climb)) ||
                                            !all(names(climb) %in% names_ok))))
    stop("'climb' must be TRUE, FALSE or a list with some of maxMoves, seconds and width",
         call. = FALSE)
  use <- utils::modifyList(list(maxMoves = 100L, seconds = Inf, width = 4L), climb)
  if (!is.numeric(use$seconds) || length(use$seconds) != 1L || is.na(use$seconds) ||
      use$seconds <= 0)
    stop("'climb$seconds' must be a single positive number", call. = FALSE)
  list(maxMoves = .hv_count_arg(use$maxMoves, "climb$maxMoves", 1L, min = 0L),
       seconds = as.double(use$seconds),
       width = .hv_count_arg(use$width, "climb$width", 1L, min = 1L))
}

# The climb from the fitted model `start` through `fitter` in `space`
# under `cost` and `control` (.hv_climb_control).  Returns the model
# reached (`final`), every model fitted fully on the way (`visited`, the
# start not among them), the moves taken (`path`: a data frame of move,
# from, to and the cost after it), and which bound stopped it (`bound`:
# NULL, "maxMoves" or "seconds").  `tick`, when given, is called after
# each move.
.hv_climb <- function(start, fitter, space, cost, control, tick = NULL) {
  current <- start
  now <- .hv_model_cost(cost, start)
  visited <- list()
  path <- list()
  bound <- NULL
  began <- proc.time()[["elapsed"]]
  while (is.null(bound)) {
    if (length(path) >= control$maxMoves) {
      # maxMoves = 0 asks for no climb rather than binds
      if (control$maxMoves > 0L)
        bound <- "maxMoves"
      break
    }
    step <- .hv_climb_step(current, now, fitter, space, cost, control$width)
    visited <- c(visited, step$fitted)
    if (is.null(step$best))
      break
    current <- step$best
    now <- .hv_model_cost(cost, current)
    path[[length(path) + 1L]] <- data.frame(move = step$move$move, from = step$move$from,
                                            to = step$move$to, out = step$move$out, cost = now)
    if (!is.null(tick))
      tick(length(path))
    if (proc.time()[["elapsed"]] - began > control$seconds)
      bound <- "seconds"
  }
  list(final = current, visited = visited,
       path = if (length(path)) do.call(rbind, path)
              else data.frame(move = character(0), from = integer(0), to = integer(0),
                              out = integer(0), cost = numeric(0)),
       bound = bound)
}

# One step of the climb from `current` (of cost `now`): every move fitted
# briefly and ranked by the cost at its extrapolated log-likelihood; the
# moves that promise to lower the cost are fitted fully, `width` at a time
# in rank order, until some batch holds one that does lower it.  Returns
# the best such (`best`, NULL when none) with its `move`, and the models
# fitted fully (`fitted`).
.hv_climb_step <- function(current, now, fitter, space, cost, width) {
  moves <- .hv_climb_moves(current$parents, space)
  if (!length(moves))
    return(list(best = NULL, fitted = list()))
  structures <- lapply(moves, `[[`, "parents")
  pick <- .hv_climb_shortlist(current, structures, fitter, space, cost, width)
  brief <- vector("list", length(moves))
  brief[pick] <- fitter$fit(structures[pick], list(current), quick = TRUE)
  promise <- vapply(brief, function(b)
    if (is.null(b) || b$complexity > space$maxComplexity) Inf
    else cost(if (is.null(b$promise)) .hv_climb_limit(b$trace) else b$promise, b$complexity,
              .hv_model_entropy(current)),
    numeric(1))
  # a lower cost must beat the fits' own precision
  margin <- 1e-7 * max(1, abs(now))
  hope <- order(promise)
  hope <- hope[promise[hope] < now - margin]
  # at most .hv_climb_batches batches of full fits a step: the brief
  # fits' best seldom improve when their first batches do not
  hope <- utils::head(hope, .hv_climb_batches * width)
  fitted <- list()
  while (length(hope)) {
    batch <- hope[seq_len(min(width, length(hope)))]
    hope <- hope[-seq_along(batch)]
    full <- fitter$fit(structures[batch], brief[batch], quick = FALSE)
    ok <- !vapply(full, is.null, logical(1))
    fitted <- c(fitted, full[ok])
    got <- vapply(full, function(f) if (is.null(f)) Inf else .hv_model_cost(cost, f),
                  numeric(1))
    if (any(got < now - margin)) {
      k <- which.min(got)
      return(list(best = full[[k]], move = moves[[batch[k]]], fitted = fitted))
    }
  }
  list(best = NULL, fitted = fitted)
}

# The moves of one step that go on to the brief fits: all of them, or
# with a fitter that ranks moves cheaply (`rank(structures, current)`,
# giving each structure's promised log-likelihood `loglik`, its
# complexity, the count of nodes it changes, `nodes`, and for a swap
# `added`, the log-likelihood its new parent promises beside the current
# ones) the `.hv_climb_short` * width it ranks best, the
# `.hv_climb_short` * width swaps best by `added` (a swap's own gain
# shows only after a fit), and every move that changes several nodes
# (reversals, whose gain the rank does not see either); the earlier move
# on ties.
.hv_climb_short <- 2L
.hv_climb_batches <- 3L
.hv_climb_shortlist <- function(current, structures, fitter, space, cost, width) {
  if (is.null(fitter$rank))
    return(seq_along(structures))
  cheap <- fitter$rank(structures, current)
  score <- function(what) vapply(cheap, function(r)
    if (r$complexity > space$maxComplexity) Inf
    else cost(r[[what]], r$complexity, .hv_model_entropy(current)), numeric(1))
  own <- score("loglik")
  added <- score("added")
  takes <- which(!is.na(added))
  best <- function(value, among) {
    k <- among[order(value[among])]
    utils::head(k[is.finite(value[k])], .hv_climb_short * width)
  }
  several <- which(vapply(cheap, `[[`, 0, "nodes") > 1)
  sort(union(union(best(own, seq_along(own)), best(added, takes)), several))
}

# The cost of a fitted model, and its entropy (0 when it has none).
.hv_model_cost <- function(cost, m) cost(m$loglik, m$complexity, .hv_model_entropy(m))
.hv_model_entropy <- function(m) if (is.null(m$entropy)) 0 else m$entropy
