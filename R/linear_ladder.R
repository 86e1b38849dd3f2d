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
# weight 1) and slopes, and which nodes each set holds (a logical matrix,
# one row per set).  Columns without a linear mean keep their required
# parents only: with one category an arc into them changes nothing.
.hv_linear_families <- function(x, cols, space) {
  p <- ncol(x)
  gaussian <- cols$model == "gaussian"
  one <- matrix(1, nrow(x), 1L)
  lapply(seq_len(p), function(v) {
    req <- which(space$required[, v])
    room <- space$maxParents - length(req)
    sets <- list(req)
    ll <- 0
    if (identical(cols$mean[v], "linear") && room >= 0L) {
      cand <- which((space$allowed[, v] | space$required[, v]) & gaussian)
      fixed <- intersect(req, cand)
      free <- setdiff(cand, fixed)
      picks <- unlist(lapply(0:min(room, length(free)), function(s)
        if (s == 0L) list(integer(0)) else utils::combn(length(free), s, simplify = FALSE)),
        recursive = FALSE)
      slopes <- lapply(picks, function(i) sort(c(fixed, free[i])))
      fit <- .hv_linear_fits(x[, v], x[, cand, drop = FALSE], one,
                             lapply(slopes, function(s) match(s, cand)))
      ll <- fit$loglik
      ll[is.na(ll)] <- -Inf
      sets <- lapply(slopes, function(s) sort(union(s, req)))
    }
    member <- matrix(FALSE, length(sets), p)
    member[cbind(rep(seq_along(sets), lengths(sets)), unlist(sets))] <- TRUE
    list(sets = sets, loglik = ll,
         slopes = vapply(sets, function(s) sum(gaussian[s]), integer(1)) *
           identical(cols$mean[v], "linear"),
         member = member)
  })
}

# The order reached from `start` by moving one node to another place
# while a move lowers the summed cost (`cost` of loglik and slopes) of the
# nodes' best families.  A node's best family depends only on the nodes
# before it, so each is found once per set of those.
.hv_climb_order <- function(families, start, cost) {
  costs <- lapply(families, function(f) cost(f$loglik, f$slopes))
  seen <- new.env(hash = TRUE)
  node_cost <- function(v, before) {
    key <- paste(v, paste(sort(before), collapse = ","))
    got <- seen[[key]]
    if (is.null(got)) {
      outside <- setdiff(seq_along(families), before)
      ok <- rowSums(families[[v]]$member[, outside, drop = FALSE]) == 0
      got <- min(Inf, costs[[v]][ok])
      assign(key, got, envir = seen)
    }
    got
  }
  total <- function(ord) sum(vapply(seq_along(ord), function(i) node_cost(ord[i], ord[seq_len(i - 1L)]), 0))
  p <- length(start)
  ord <- start
  now <- total(ord)
  repeat {
    moves <- unlist(lapply(seq_len(p), function(i) lapply(setdiff(seq_len(p), i), function(j)
      append(ord[-i], ord[i], after = j - 1L))), recursive = FALSE)
    got <- vapply(moves, total, 0)
    if (!length(got) || !(min(got) < now - 1e-9 * abs(now)))
      break
    ord <- moves[[which.min(got)]]
    now <- min(got)
  }
  list(order = ord, cost = now)
}

# The structures (lists of parents) of the best one-category networks of
# every complexity whose families follow the order `ord`: each node's best
# set of every size, then the best total for each number of slopes.
.hv_linear_ladder <- function(families, ord) {
  rank <- match(seq_along(families), ord)
  best <- lapply(seq_along(families), function(v) {
    f <- families[[v]]
    ok <- which(drop(f$member %*% (rank >= rank[v])) == 0)
    pick <- vapply(sort(unique(f$slopes[ok])), function(s) {
      at <- ok[f$slopes[ok] == s]
      at[which.max(f$loglik[at])]
    }, integer(1))
    list(sets = f$sets[pick], loglik = f$loglik[pick], slopes = f$slopes[pick])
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
