# With one category per node, a network of linear means is a linear
# Gaussian network, and its log-likelihood is a sum over the nodes of each
# family's least squares: every family is scored once, without EM, the
# order of the nodes is climbed on those scores, and for the order reached
# the best network of every complexity is found exactly.  The search's
# one-category candidates come from here, so that they do not depend on
# the order the mixture stand-in chose nor on the structures it proposed
# at other counts.

# Every family `space` (R/climb.R) allows, scored: per node the candidate
# sets of its allowed Gaussian parents (its required parents in each, at
# most space$maxParents in all) with their log-likelihoods (every row's
# weight 1) and slopes, each set a row of "idx" (its nodes, then NA).
# Columns without a linear mean keep their required parents only: with
# one category an arc into them changes nothing.
.hv_linear_families <- function(x, cols, space) {
  p <- ncol(x)
  gaussian <- cols$model == "gaussian"
  one <- matrix(1, nrow(x), 1L)
  lapply(seq_len(p), function(v) {
    req <- which(space$required[, v])
    room <- space$maxParents - length(req)
    linear <- identical(cols$mean[v], "linear") && room >= 0L
    if (!linear)
      return(list(idx = .hv_family_rows(list(matrix(req, 1L))), loglik = 0,
                  slopes = sum(gaussian[req]) * identical(cols$mean[v], "linear")))
    cand <- which((space$allowed[, v] | space$required[, v]) & gaussian)
    fixed <- intersect(req, cand)
    free <- setdiff(cand, fixed)
    # the sets of slopes by size, a row each: the fixed parents and picks
    # of the free ones
    blocks <- lapply(0:min(room, length(free)), function(s) {
      picks <- if (s == 0L) matrix(integer(0), 1L, 0L) else t(utils::combn(length(free), s))
      .hv_sort_rows(cbind(matrix(fixed, nrow(picks), length(fixed), byrow = TRUE),
                          matrix(free[picks], nrow(picks), s)))
    })
    at <- unlist(lapply(blocks, function(b) .hv_row_list(matrix(match(b, cand), nrow(b)))),
                 recursive = FALSE)
    fit <- .hv_linear_fits(x[, v], x[, cand, drop = FALSE], one, at)
    ll <- fit$loglik
    ll[is.na(ll)] <- -Inf
    # each set with the required parents whose values it does not regress on
    other <- setdiff(req, cand)
    idx <- .hv_family_rows(lapply(blocks, function(b)
      cbind(b, matrix(other, nrow(b), length(other), byrow = TRUE))))
    list(idx = idx, loglik = ll,
         slopes = as.integer(rowSums(matrix(gaussian[idx], nrow(idx)), na.rm = TRUE)))
  })
}

# The rows of the matrix `m` as a list of vectors.
.hv_row_list <- function(m) {
  if (!ncol(m))
    return(rep(list(m[0L, 0L]), nrow(m)))
  unname(split(as.vector(t(m)), rep(seq_len(nrow(m)), each = ncol(m))))
}

# The matrix `m` with each row sorted.
.hv_sort_rows <- function(m) {
  if (ncol(m) < 2L)
    return(m)
  tm <- t(m)
  tm[] <- tm[order(col(tm), tm)]
  t(tm)
}

# The sets of the matrices `blocks` (a row each), each sorted, as one
# integer matrix of rows padded with NA.
.hv_family_rows <- function(blocks) {
  width <- max(1L, vapply(blocks, ncol, 0L))
  do.call(rbind, lapply(blocks, function(b) {
    b <- .hv_sort_rows(b)
    storage.mode(b) <- "integer"
    cbind(b, matrix(NA_integer_, nrow(b), width - ncol(b)))
  }))
}

# The nodes of each family of `idx` (.hv_linear_families) as a list.
.hv_family_sets <- function(idx) {
  lapply(seq_len(nrow(idx)), function(i) {
    s <- idx[i, ]
    s[!is.na(s)]
  })
}

# Per family of `idx`, the places `rank` gives its nodes ("rank", 0 for
# none) and the latest ("need", 0 for none): the family is allowed once
# the nodes before hold that place.
.hv_family_places <- function(idx, rank) {
  r <- matrix(rank[idx], nrow(idx))
  r[is.na(r)] <- 0L
  need <- r[, 1L]
  for (j in seq_len(ncol(r))[-1L])
    need <- pmax(need, r[, j])
  list(rank = r, need = need)
}

# The order reached from `start` by moving one node to another place
# while a move lowers the summed cost (`cost` of loglik and slopes) of the
# nodes' best families; the first best move is taken, by the place the
# node leaves, then the place it takes.  A node's best family depends
# only on the nodes before it, so each step scores every move from a few
# tables per node (.hv_order_moves) instead of summing every order.  A
# node without an allowed family (its required parents not before it)
# costs more than every finite total together, so that the climb first
# puts them before it.
.hv_climb_order <- function(families, start, cost) {
  costs <- lapply(families, function(f) cost(f$loglik, f$slopes))
  finite <- unlist(lapply(costs, function(c) c[is.finite(c)]))
  penalty <- 1 + 4 * length(start) * max(1, abs(finite))
  costs <- lapply(costs, function(c) {
    c[!is.finite(c)] <- penalty
    c
  })
  ranked <- lapply(costs, order)
  ord <- start
  moves <- 0L
  repeat {
    step <- .hv_order_moves(families, costs, ranked, ord, penalty)
    now <- step$now
    # by the place left, then the place taken; totals that differ by
    # rounding alone (the same order reached by two moves, or a node that
    # costs the same in several places) are ties
    totals <- t(step$totals)
    best <- which(totals <= min(totals) + 1e-12 * abs(now))[1L]
    if (!(totals[best] < now - 1e-9 * abs(now)))
      break
    i <- (best - 1L) %/% nrow(totals) + 1L
    j <- (best - 1L) %% nrow(totals) + 1L
    ord <- append(ord[-i], ord[i], after = j - 1L)
    moves <- moves + 1L
  }
  list(order = ord, cost = if (now >= penalty) Inf else now, moves = moves)
}

# For the order `ord`: the summed cost of the nodes' best families
# ("now"), and the summed cost after every move ("totals", a row per
# place a node leaves, a column per place it takes, Inf where it stays).
# Moving v changes v's predecessors and adds v to or takes it from the
# predecessors of the nodes it passes; for each node u the tables hold
# its best cost with every number of the others before it ("own"), and
# the change when one node w joins ("gain") or leaves ("loss") them.
.hv_order_moves <- function(families, costs, ranked, ord, penalty) {
  p <- length(ord)
  rank <- match(seq_len(p), ord)
  own <- matrix(penalty, p, p)
  gain <- loss <- matrix(0, p, p)
  now <- numeric(p)
  for (u in seq_len(p)) {
    idx <- families[[u]]$idx
    cst <- costs[[u]]
    o <- ranked[[u]]
    places <- .hv_family_places(idx, rank)
    need <- places$need
    # in the order without u; in the order of cost, the families that
    # need fewer nodes before u than every cheaper one are those whose
    # costs "own" takes
    bare <- (need - (need > rank[u]))[o]
    low <- cummin(bare)
    first <- which(bare < c(p, low[-length(low)]))
    own[u, bare[first] + 1L] <- cst[o[first]]
    own[u, ] <- cummin(own[u, ])
    now[u] <- own[u, rank[u]]
    # w joins: the families whose one node after u is w
    after <- rowSums(places$rank > rank[u])
    one <- o[after[o] == 1L]
    w <- ord[need[one]]
    at <- !duplicated(w)
    gain[u, w[at]] <- pmin(0, cst[one[at]] - now[u])
    # w leaves: only the nodes of u's best family matter
    ok <- o[need[o] < rank[u]]
    if (length(ok))
      for (w in stats::na.omit(idx[ok[1L], ])) {
        # the next families in the order of cost mostly lack w
        near <- ok[seq_len(min(length(ok), 32L))]
        keep <- near[rowSums(idx[near, , drop = FALSE] == w, na.rm = TRUE) == 0]
        if (!length(keep))
          keep <- ok[rowSums(idx[ok, , drop = FALSE] == w, na.rm = TRUE) == 0]
        loss[u, w] <- (if (length(keep)) cst[keep[1L]] else penalty) - now[u]
      }
  }
  total <- sum(now[ord])
  totals <- matrix(Inf, p, p)
  for (i in seq_len(p)) {
    v <- ord[i]
    rest <- ord[-i]
    # v after k of the others, k = 0, ..., p - 1
    pass <- numeric(p)
    if (i > 1L)
      pass[seq_len(i - 1L)] <- rev(cumsum(rev(gain[rest[seq_len(i - 1L)], v])))
    if (i < p)
      pass[(i + 1L):p] <- cumsum(loss[rest[i:(p - 1L)], v])
    totals[i, ] <- total - now[v] + own[v, ] + pass
    totals[i, i] <- Inf
  }
  list(now = total, totals = totals)
}

# The structures (lists of parents) of the best one-category networks of
# every complexity whose families follow the order `ord`: each node's best
# set of every size, then the best total for each number of slopes.
.hv_linear_ladder <- function(families, ord) {
  rank <- match(seq_along(families), ord)
  best <- lapply(seq_along(families), function(v) {
    f <- families[[v]]
    ok <- which(.hv_family_places(f$idx, rank)$need < rank[v])
    pick <- vapply(sort(unique(f$slopes[ok])), function(s) {
      at <- ok[f$slopes[ok] == s]
      at[which.max(f$loglik[at])]
    }, integer(1))
    list(sets = .hv_family_sets(f$idx[pick, , drop = FALSE]), loglik = f$loglik[pick],
         slopes = f$slopes[pick])
  })
  .hv_ladder_totals(best)
}

# Per number of slopes in all, the structure of the best sum of the
# nodes' log-likelihoods (`best`: per node its candidate sets, their
# log-likelihoods and slopes), by one pass over the nodes.
.hv_ladder_totals <- function(best) {
  total <- 0
  choice <- list(integer(0))
  for (v in seq_along(best)) {
    b <- best[[v]]
    span <- length(total) + max(0L, b$slopes)
    next_total <- rep(-Inf, span)
    next_choice <- vector("list", span)
    for (a in seq_along(total)) for (j in seq_along(b$sets)) {
      at <- a + b$slopes[j]
      got <- total[a] + b$loglik[j]
      if (is.finite(got) && got > next_total[at]) {
        next_total[at] <- got
        next_choice[[at]] <- c(choice[[a]], j)
      }
    }
    total <- next_total
    choice <- next_choice
  }
  lapply(which(is.finite(total)), function(a)
    Map(function(b, j) as.integer(b$sets[[j]]), best, choice[[a]]))
}

# The one-category structures for the search: in a space of one order
# (acyclic FALSE: its allowed arcs follow it) the ladder of that order;
# else the ladder of the best order climbed from each of `starts` (orders
# of node numbers) and from its reverse (an order search from one start
# stops where no single move gains, and the reverse starts elsewhere) on
# the criterion `criterion`.
.hv_linear_candidates <- function(x, cols, space, starts, criterion) {
  families <- .hv_linear_families(x, cols, space)
  if (!space$acyclic)
    return(.hv_linear_ladder(families, .hv_space_order(space)))
  starts <- Filter(function(o) length(o) == ncol(x) && !anyNA(o), starts)
  starts <- c(starts, lapply(starts, rev))
  if (!length(starts))
    return(list())
  k <- .hv_penalty(criterion, nrow(x))
  cost <- function(ll, slopes) -2 * ll + k * slopes
  climbed <- lapply(unique(starts), function(o) .hv_climb_order(families, o, cost))
  best <- climbed[[which.min(vapply(climbed, function(r) r$cost, 0))]]
  .hv_linear_ladder(families, best$order)
}

# An order of the nodes that every allowed arc of `space` follows, parents
# first (where allowed arcs make a cycle, it is broken at its first node).
.hv_space_order <- function(space) {
  allowed <- space$allowed | space$required
  order(.hv_node_layers(lapply(seq_len(space$p), function(j) which(allowed[, j])),
                        breakCycles = TRUE))
}
