# The EM structure search of networks with linear means.  It runs as the
# module's search does, for a fixed node order: each iteration takes one
# current network (the selection rule below), computes every node's
# posterior under it (its evidence the linear densities), and scores, for
# every node and candidate parent set, the expected complete
# log-likelihood of the family: its table's part from the configuration
# counts of the set and the node under the current network (each row's
# posterior over their joint categories from the network's prior and the
# members' evidence, hvFamilyCountsC), plus the node's weighted least
# squares per category on the set's Gaussian parents' values with the
# node's posterior as weights (hvLinearFamilyC, the rows read once for
# every set).  The best set of each size is offered to every network built
# so far in the iteration, and each complexity keeps the network of the
# highest score; complexity counts the slopes.  The numbers of one
# iteration are those of the compiled routines, which are the same on any
# number of threads, so the whole search is; it draws nothing.

# The candidate sets of each node (a list per node of integer vectors of
# node numbers, the empty set first, then by size, each size in the
# lexicographic order of its free members): its parents come before it in
# `ord`, within `space` (R/climb.R), each set holding the node's required
# parents, at most space$maxParents of them.
.hv_linear_search_sets <- function(ord, space) {
  p <- length(ord)
  lapply(seq_len(p), function(v) {
    before <- ord[seq_len(match(v, ord) - 1L)]
    fixed <- sort(before[space$required[before, v]])
    free <- sort(before[space$allowed[before, v] & !space$required[before, v]])
    top <- min(space$maxParents, length(fixed) + length(free))
    sets <- list(integer(0))
    for (s in seq_len(top)) {
      k <- s - length(fixed)
      if (k < 0L || k > length(free))
        next
      more <- if (k == 0L) list(integer(0))
              else if (length(free) == 1L) list(free)
              else utils::combn(free, k, simplify = FALSE)
      sets <- c(sets, lapply(more, function(m) sort(c(fixed, m))))
    }
    sets
  })
}

# The table entries of a family from its configuration counts (one row of
# the node's K categories per parent configuration): u / U, a row without
# weight 1 / K.
.hv_family_entries <- function(counts, K) {
  u <- matrix(counts, ncol = K, byrow = TRUE)
  U <- rowSums(u)
  entries <- u / U
  entries[!(U > 0), ] <- 1 / K
  as.vector(t(entries))
}

# The table part of the score of every family from its counts (a list,
# NULL for a family without them; each of `K[f]` categories per
# configuration of its parents): the sum over parent configurations of
# sum u log u - U log U; -Inf without counts.
.hv_family_table_scores <- function(counts, K) {
  made <- !vapply(counts, is.null, NA)
  out <- rep(-Inf, length(counts))
  if (!any(made))
    return(out)
  u <- unlist(counts[made])
  size <- lengths(counts[made])
  fam <- rep(seq_len(sum(made)), size)
  # the parent configuration each count belongs to
  block <- rep(seq_len(sum(size / K[made])), rep(K[made], size / K[made]))
  xlogx <- function(z) ifelse(z > 0, z * log(z), 0)
  U <- rowsum(u, block, reorder = FALSE)[, 1]
  of <- fam[!duplicated(block)]
  out[made] <- rowsum(xlogx(u), fam, reorder = FALSE)[, 1] -
    rowsum(xlogx(U), of, reorder = FALSE)[, 1]
  out
}

# What the scores of the candidate sets `sets` need that stays the same
# through a search, for nodes of description `cols` and category counts
# `cats`: every family as hvFamilyCountsC takes it ("families", "node":
# the node of each) and per node ("nodes") each set's complexity ("df")
# and its Gaussian members ("members"), their union ("cand") and each
# set's among them ("index").
.hv_linear_set_facts <- function(sets, cols, cats) {
  node <- rep(seq_along(sets), lengths(sets))
  families <- Map(function(s, v) as.integer(c(s, v)), unlist(sets, recursive = FALSE), node)
  nodes <- lapply(seq_along(sets), function(v) {
    K <- cats[v]
    members <- lapply(sets[[v]], function(s) s[cols$model[s] == "gaussian"])
    linear <- identical(cols$mean[v], "linear")
    df <- vapply(sets[[v]], function(s) prod(cats[s]) * (K - 1), 0) +
      .hv_column_df(cols$model[v], cols$variance[v], K, cols$levels[[v]],
                    if (linear) lengths(members) else 0)
    cand <- sort(unique(unlist(members)))
    if (!length(cand))
      cand <- integer(0)
    list(df = df, members = members, cand = cand, index = lapply(members, match, cand))
  })
  list(families = families, node = node, nodes = nodes)
}

# Every candidate family of every node scored under network `net` on the
# complete rows `x`: per node a list with "score" and "df" (one per set of
# `sets[[v]]`), its "counts" (per set) and "fits" (see .hv_family_fits),
# from which .hv_family_choice makes a chosen set's table and parameters.
# `facts` are .hv_linear_set_facts of the sets.
.hv_linear_search_families <- function(net, x, sets, floors,
                                       facts = .hv_linear_set_facts(sets, net@columns,
                                                                    lengths(net@categories))) {
  cols <- net@columns
  cats <- lengths(net@categories)
  ev <- .hv_general_evidence(net, x)
  part <- .hv_categorical_part(net)
  post <- .Call(hvEvidenceC, part, ev, TRUE, FALSE)$posterior
  counts <- .Call(hvFamilyCountsC, part, ev, facts$families)
  table <- .hv_family_table_scores(counts, cats[facts$node])
  lapply(seq_along(sets), function(v) {
    mine <- which(facts$node == v)
    fits <- .hv_family_fits(x, v, cols, facts$nodes[[v]], post[[v]], floors[v], cats[v])
    score <- table[mine] + fits$loglik
    score[!is.finite(score)] <- -Inf
    list(score = score, df = facts$nodes[[v]]$df, counts = counts[mine], fits = fits)
  })
}

# The table entries and column parameters of node v (of `cols`, K
# categories, values y) with its `k`-th candidate set, from its family's
# counts and fits.
.hv_family_choice <- function(f, k, v, cols, K, y, floor) {
  fits <- f$fits
  par <- if (is.null(fits$family)) fits$params
  else {
    lf <- fits$family
    coef <- lf$coef[[k]]
    ok <- lf$fitted[, k]
    if (any(!ok))
      coef[!ok, ] <- matrix(c(mean(y), rep(0, ncol(coef) - 1L)), sum(!ok), ncol(coef),
                            byrow = TRUE)
    sq <- lf$rss[, k]
    sq[!ok] <- 0
    s <- lf$weight
    variance <- if (identical(cols$variance[v], "category"))
      ifelse(ok, sq / s, max(floor, stats::var(y)))
    else sum(sq) / sum(s)
    slopes <- coef[, -1L, drop = FALSE]
    dimnames(slopes) <- list(NULL, cols$name[fits$members[[k]]])
    list(mean = coef[, 1L], slopes = slopes, variance = pmax(variance, floor))
  }
  list(entries = .hv_family_entries(f$counts[[k]], K), params = par)
}

# The continuous part of node v's score for each of its candidate sets
# (`facts`, its part of .hv_linear_set_facts), from its posterior `w`: with
# a linear mean, the weighted least squares on each set's Gaussian members
# ("loglik" per set; "family" the fits of hvLinearFamilyC, "members" the
# members of each); else its own model's M-step, the same for every set
# ("params").
.hv_family_fits <- function(x, v, cols, facts, w, floor, K) {
  y <- x[, v]
  if (!identical(cols$mean[v], "linear")) {
    old <- list(mean = rep(mean(y), K), variance = rep(max(floor, 1), K),
                probs = matrix(1 / max(1, length(cols$levels[[v]])), K,
                               length(cols$levels[[v]])))
    par <- .hv_column_mstep(y, w, cols$model[v], cols$variance[v], old, floor)
    ll <- sum(w * .hv_column_logdens(y, cols$model[v], par))
    return(list(loglik = rep(ll, length(facts$df)), params = par))
  }
  per <- identical(cols$variance[v], "category")
  family <- .hv_linear_fits(y, x[, facts$cand, drop = FALSE], w, facts$index, per, floor)
  list(loglik = family$loglik, family = family, members = facts$members)
}

# The 32-bit score of the selection rule: the stored log-likelihood less
# the complexity (selectMode 1) or less its BIC penalty (2), truncated
# toward zero; the network of the highest, the lower complexity on ties
# (any other mode: the highest complexity).
.hv_linear_select <- function(ll, cx, selectMode, n) {
  if (!selectMode %in% c(1L, 2L))
    return(which.max(cx))
  s <- ll - cx * (if (selectMode == 1L) 1 else log(n) / 2)
  s <- ifelse(is.finite(s) & abs(s) < 2147483648, trunc(s), -2147483648)
  order(-s, cx)[1L]
}

# One iteration from the current network `net` (`facts`: those of the
# sets, .hv_linear_set_facts): the networks of every complexity up to
# `maxComplexity` as plans ("choice", one row per network and one column
# per node: the index of its set among sets[[v]]; "ll", the sum of its
# families' scores; "cx", its complexity) and the families they are made
# of.
.hv_linear_iterate <- function(net, x, sets, ord, floors, maxComplexity,
                               facts = .hv_linear_set_facts(sets, net@columns,
                                                            lengths(net@categories))) {
  fam <- .hv_linear_search_families(net, x, sets, floors, facts)
  p <- length(sets)
  base_score <- vapply(fam, function(f) f$score[1L], 0)
  base_df <- vapply(fam, function(f) f$df[1L], 0)
  choice <- matrix(1L, 1L, p)
  ll <- sum(base_score)
  cx <- sum(base_df)
  for (v in ord) {
    f <- fam[[v]]
    size <- lengths(sets[[v]])
    from <- set <- offer_ll <- offer_cx <- NULL
    for (s in setdiff(sort(unique(size)), 0L)) {
      i <- which(size == s)
      best <- .hv_first_best(f$score[i])
      if (is.na(best))
        next
      b <- i[best]
      from <- c(from, seq_along(ll))
      set <- c(set, rep(b, length(ll)))
      offer_ll <- c(offer_ll, ll - base_score[v] + f$score[b])
      offer_cx <- c(offer_cx, cx - base_df[v] + f$df[b])
    }
    if (is.null(from))
      next
    # per complexity, the first offer of the highest score, then against
    # the network the slot holds
    top <- order(offer_cx, -offer_ll)
    top <- top[offer_cx[top] <= maxComplexity]
    top <- top[!duplicated(offer_cx[top])]
    # the offers extend the networks as they stood before this node
    before <- choice
    for (k in top) {
      row <- before[from[k], ]
      row[v] <- set[k]
      held <- match(offer_cx[k], cx)
      if (is.na(held)) {
        choice <- rbind(choice, row)
        ll <- c(ll, offer_ll[k])
        cx <- c(cx, offer_cx[k])
      } else if (.hv_beats(offer_ll[k], ll[held])) {
        choice[held, ] <- row
        ll[held] <- offer_ll[k]
      }
    }
  }
  keep <- order(cx)
  list(choice = choice[keep, , drop = FALSE], ll = ll[keep], cx = cx[keep], families = fam)
}

# The first of the highest among `scores` (-Inf for none), counting
# scores within rounding (a relative 1e-11) as equal; NA when none is
# finite.
.hv_first_best <- function(scores) {
  best <- NA_integer_
  for (i in seq_along(scores))
    if (is.finite(scores[i]) && (is.na(best) || .hv_beats(scores[i], scores[best])))
      best <- i
  best
}

.hv_beats <- function(score, best) {
  score - best > 1e-11 * max(abs(score), abs(best))
}

# The network of plan row `i` of iteration `it`, on the template `net` (the
# nodes, categories and description of the search's networks); each node
# has a category of its own (R/shares.R).
.hv_linear_planned <- function(it, i, net, sets, x, floors) {
  cats <- lengths(net@categories)
  if (.hasSlot(net, "shares"))
    net@shares <- integer(0)
  for (v in seq_along(sets)) {
    k <- it$choice[i, v]
    pa <- sets[[v]][[k]]
    made <- .hv_family_choice(it$families[[v]], k, v, net@columns, cats[v], x[, v], floors[v])
    net@parents[[v]] <- pa
    net@probabilities[[v]] <- .hv_nest_table(made$entries, cats[pa], cats[v])
    net@columnParameters[[v]] <- made$params
    if (!is.null(net@columnParameters[[v]]$mean))
      net@betas[[v]] <- net@columnParameters[[v]]$mean
  }
  net@maxParents <- max(net@maxParents, lengths(net@parents))
  net@complexity <- as.integer(.hv_general_df(net))
  # the search's own score, not the start's fit: a network whose fit
  # fails must not pass for the start
  net@likelihood <- it$ll[i]
  net
}

# The search from the network `start` (of description `cols` fitted to the
# complete rows `x`) in the order `ord` over the structures of `space`:
# at most `emIterations` iterations, ending earlier once, after more than
# `stopDeltaAfter` of them, the score of the network of the current one's
# complexity changes by less than `stopDelta` (of its magnitude when
# `relative`), or the networks repeat those of an iteration up to 8
# before; `progress(k)` is told of each iteration k.  Returns the networks
# of the last iteration, by complexity, how it ended ("iterations",
# "change", "atBound") and the best of their scores less their BIC
# penalty ("best").
.hv_linear_search <- function(start, x, ord, space, floors, emIterations, stopDelta,
                              relative, stopDeltaAfter = 2L, selectMode = 2L,
                              maxComplexity = Inf, progress = NULL) {
  sets <- .hv_linear_search_sets(ord, space)
  facts <- .hv_linear_set_facts(sets, start@columns, lengths(start@categories))
  n <- nrow(x)
  current <- .hv_reshape_slopes(start)
  cur_ll <- -Inf
  trace <- list()
  it <- NULL
  change <- NA_real_
  k <- 0L
  repeat {
    cur_cx <- current@complexity
    it <- .hv_linear_iterate(current, x, sets, ord, floors, maxComplexity, facts)
    k <- k + 1L
    if (!is.null(progress))
      progress(k)
    same <- which(it$cx == cur_cx)
    change <- if (length(same) && is.finite(cur_ll)) abs(it$ll[same] - cur_ll) else Inf
    if (relative && is.finite(change))
      change <- change / abs(it$ll[same])
    key <- list(cx = it$cx, ll = it$ll)
    cycled <- any(vapply(trace, function(t) identical(t$cx, key$cx) &&
                           max(abs(t$ll - key$ll) / pmax(1, abs(key$ll))) < 1e-12, NA))
    trace <- c(utils::tail(trace, 7L), list(key))
    if ((k > stopDeltaAfter && stopDelta > change) || cycled || k >= emIterations)
      break
    pick <- .hv_linear_select(it$ll, it$cx, selectMode, n)
    current <- .hv_linear_planned(it, pick, start, sets, x, floors)
    cur_ll <- it$ll[pick]
  }
  nets <- lapply(seq_along(it$ll), function(i) .hv_linear_planned(it, i, start, sets, x, floors))
  list(nets = nets, iterations = k, change = change, atBound = k >= emIterations,
       best = max(it$ll - it$cx * log(n) / 2))
}

# What the search of linear families takes from a call's arguments `args`
# (those of hvSearch, or those hvOrderSearch passes on): the stop rule,
# the selection rule, the largest complexity, the order (NULL: the
# stand-in's, else the columns' own) and the structures of `space`; NULL
# when no column of `cols` has a linear mean.
.hv_linear_settings <- function(args, space, cols) {
  if (is.null(args) || !any(cols$mean %in% "linear"))
    return(NULL)
  vars <- cols$name
  with_default <- function(x, default) if (is.null(x)) default else x
  list(stop = .hv_em_stop(args$emIterations, args$stopDelta),
       stopDeltaAfter = with_default(args$stopDeltaAfter, 2L),
       selectMode = with_default(args$selectMode, 2L),
       maxComplexity = with_default(args$maxComplexity, Inf),
       order = if (is.null(args$order)) seq_along(vars) else .hv_vars(args$order, vars, "order"),
       space = space(length(vars)), names = vars,
       progress = isTRUE(args$progress) && !isTRUE(args$echo))
}

# The proposals of a general search with linear means (see
# .hv_general_proposals): the stand-in's networks `found` of one category
# fitted by `fit_one`, and each count of more categories searched on the
# complete rows of `rows` by .hv_linear_search, from the fit of the
# stand-in's network of the best BIC of that count in each of its starts;
# the start whose networks score best (the selection rule's BIC of the
# search's own scores) stands, and each network it returns is fitted to
# the rows `x` under `fit`.  "found" keeps the stand-in's networks where
# they were fitted, NULL in the places of the searched ones.
.hv_linear_proposals <- function(found, fit_one, rows, x, fit, floors, linear) {
  places <- unclass(found)
  counts <- vapply(places, .hv_count_key, "")
  starts <- attr(found, "starts")
  if (!length(starts))
    starts <- list(places)
  ord <- if (!is.null(attr(found, "order"))) match(attr(found, "order"), linear$names)
         else linear$order
  complete <- rows[stats::complete.cases(rows), , drop = FALSE]
  n <- nrow(complete)
  stop <- linear$stop
  bar <- .hv_progress_bar(linear$progress, FALSE, 1L, stop$emIterations, stop$relative)
  if (!is.null(bar))
    on.exit(bar$done())
  groups <- lapply(unique(counts), function(key) {
    mine <- places[counts == key]
    if (all(lengths(mine[[1L]]@categories) == 1L) || n < 2L)
      return(list(found = mine, nets = lapply(mine, fit_one)))
    runs <- lapply(starts, function(nets) {
      nets <- Filter(function(net) .hv_count_key(net) == key, unclass(nets))
      if (!length(nets))
        return(NULL)
      bic <- vapply(nets, function(net)
        -2 * as.double(net@likelihood[1]) + net@complexity * log(n), 0)
      start <- fit_one(nets[[if (any(is.finite(bic))) which.min(bic) else 1L]])
      .hv_linear_search(start, complete, ord, linear$space, floors, stop$emIterations,
                        stop$stopDelta, stop$relative, linear$stopDeltaAfter,
                        linear$selectMode, linear$maxComplexity,
                        if (!is.null(bar)) function(k) bar$report(k, 1L))
    })
    runs <- Filter(Negate(is.null), runs)
    best <- which.max(vapply(runs, `[[`, 0, "best"))
    evidence <- .hv_kept_evidence()
    list(found = vector("list", length(runs[[best]]$nets)),
         nets = lapply(runs[[best]]$nets, function(g)
           tryCatch(.hv_general_em(g, x, fit, "hvSearch", floors, evidence),
                    error = function(e) g)))
  })
  out <- unlist(lapply(groups, `[[`, "found"), recursive = FALSE)
  keep <- attributes(found)
  keep$names <- NULL
  attributes(out) <- keep
  list(found = out, nets = unlist(lapply(groups, `[[`, "nets"), recursive = FALSE))
}

# The counts of categories of a network, as one key.
.hv_count_key <- function(net) paste(lengths(net@categories), collapse = ",")

# .hv_general_evidence keeping each node's evidence for the networks that
# follow: the networks of one iteration give each node one of a few
# families (no parents or the best set of one size), so most of their
# nodes' evidence is that of a network before.  A node's evidence is
# kept by its parents and parameters, for one set of rows.
.hv_kept_evidence <- function() {
  kept <- new.env(hash = TRUE, parent = emptyenv())
  rows <- NULL
  function(net, x) {
    if (!identical(rows, x)) {
      rm(list = ls(kept), envir = kept)
      rows <<- x
    }
    cols <- net@columns
    lapply(seq_len(nrow(cols)), function(v) {
      key <- paste(v, paste(net@parents[[v]], collapse = ","),
                   paste(sprintf("%a", unlist(net@columnParameters[[v]])), collapse = ","))
      got <- kept[[key]]
      if (is.null(got)) {
        got <- .hv_column_logdens(x[, v], cols$model[v], net@columnParameters[[v]],
                                  x[, .hv_linear_parents(net, v), drop = FALSE])
        assign(key, got, envir = kept)
      }
      got
    })
  }
}
