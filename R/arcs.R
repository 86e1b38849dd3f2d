# Whitelists and blacklists of arcs, in bnlearn's form: a two-column data
# frame or matrix of from/to variable names.  A whitelisted arc is in every
# network a search returns, a blacklisted one in none.
#
# They sit beside the search's pools, whose meaning stays as it is: a
# blacklisted arc leaves its parent out of its child's parentsPool; a
# whitelisted one joins its child's fixedParentsPool, so that the search
# builds around it, and every network the search returns without it gets
# it added (its table repeated over the new parent's categories, so that it
# describes the same distribution until the fit moves it, as R/nested.R
# embeds a network in a larger one) before the fits.

# The lists of a call as list(white, black), each a two-column character
# matrix of from/to names (zero rows when not given), checked against the
# variables `vars` and the order `ord` (column numbers; NULL when the
# order is free, as in the order search).
.hv_arc_lists <- function(whitelist, blacklist, vars, ord = NULL) {
  white <- .hv_arc_list(whitelist, vars, "whitelist")
  black <- .hv_arc_list(blacklist, vars, "blacklist")
  both <- intersect(paste(white[, 1], white[, 2], sep = " -> "),
                    paste(black[, 1], black[, 2], sep = " -> "))
  if (length(both))
    stop(sprintf("%s on both 'whitelist' and 'blacklist': %s",
                 .hv_noun(length(both), "an arc is", "arcs are"), paste(both, collapse = ", ")),
         call. = FALSE)
  if (nrow(white) && is.na(.hv_arc_order(white, vars, seq_along(vars))[1]))
    stop("'whitelist' forms a cycle: no network can hold all its arcs", call. = FALSE)
  if (!is.null(ord) && nrow(white)) {
    rank <- match(match(vars, vars[ord]), seq_along(vars))
    late <- rank[match(white[, 1], vars)] > rank[match(white[, 2], vars)]
    if (any(late))
      stop(sprintf("'whitelist' contradicts 'order': %s", paste(white[late, 1], "->", white[late, 2],
                                                            collapse = ", ")),
           call. = FALSE)
  }
  list(white = white, black = black)
}

# One list as a character matrix with columns from and to.
.hv_arc_list <- function(arcs, vars, arg) {
  empty <- matrix(character(0), 0L, 2L, dimnames = list(NULL, c("from", "to")))
  if (is.null(arcs))
    return(empty)
  if (!(is.data.frame(arcs) || is.matrix(arcs)) || ncol(arcs) != 2L)
    stop(sprintf("'%s' must be a data frame or matrix of two columns, from and to, one arc per row",
                 arg), call. = FALSE)
  out <- cbind(from = as.character(arcs[, 1]), to = as.character(arcs[, 2]))
  if (anyNA(out))
    stop(sprintf("'%s' has missing names", arg), call. = FALSE)
  unknown <- setdiff(c(out), vars)
  if (length(unknown))
    stop(sprintf("'%s' names %s: %s", arg, .hv_noun(length(unknown), "an unknown variable",
                                                     "unknown variables"),
                 paste(unknown, collapse = ", ")), call. = FALSE)
  loops <- out[, 1] == out[, 2]
  if (any(loops))
    stop(sprintf("'%s' has an arc from a variable to itself: %s", arg,
                 paste(unique(out[loops, 1]), collapse = ", ")), call. = FALSE)
  out <- unique(out)
  dimnames(out) <- list(NULL, c("from", "to"))
  out
}

# An order of the variables (column numbers) that every arc of `white`
# allows, taking the variables of `preferred` (column numbers) as early as
# the arcs let them come: `preferred` itself when it allows them all.  NA
# when the arcs form a cycle.  Linear in variables plus arcs, by Kahn's
# order with the preferred positions as priorities.
.hv_arc_order <- function(white, vars, preferred) {
  p <- length(vars)
  if (!nrow(white))
    return(preferred)
  from <- match(white[, 1], vars)
  to <- match(white[, 2], vars)
  waiting <- tabulate(to, p)
  children <- split(to, factor(from, levels = seq_len(p)))
  rank <- match(seq_len(p), preferred)
  ready <- preferred[waiting[preferred] == 0L]
  out <- integer(0)
  while (length(ready)) {
    v <- ready[which.min(rank[ready])]
    ready <- ready[ready != v]
    out <- c(out, v)
    for (child in children[[v]]) {
      waiting[child] <- waiting[child] - 1L
      if (waiting[child] == 0L)
        ready <- c(ready, child)
    }
  }
  if (length(out) < p) NA_integer_ else out
}

# Whether the structure of `net` obeys `arcs` (from .hv_arc_lists): it
# holds every whitelisted arc and no blacklisted one.  The one test every
# step that changes a structure (searches, fits, climbs) takes.
.hv_obeys_arcs <- function(net, arcs) {
  if (is.null(arcs) || (!nrow(arcs$white) && !nrow(arcs$black)))
    return(TRUE)
  have <- .hv_edges(net)
  key <- paste(have$from, have$to, sep = "\r")
  all(paste(arcs$white[, 1], arcs$white[, 2], sep = "\r") %in% key) &&
    !any(paste(arcs$black[, 1], arcs$black[, 2], sep = "\r") %in% key)
}

# The search's pools with the lists applied (column numbers, as .hv_pool
# gives them; NULL pools stand for every column and for none): a
# blacklisted parent leaves its child's pool, a whitelisted one joins its
# child's pool and fixed pool.
.hv_pools_with_arcs <- function(pool, fixed, arcs, vars) {
  p <- length(vars)
  if (!nrow(arcs$white) && !nrow(arcs$black))
    return(list(pool = pool, fixed = fixed))
  if (is.null(pool))
    pool <- rep(list(seq_len(p)), p)
  if (is.null(fixed) && nrow(arcs$white))
    fixed <- vector("list", p)
  for (r in seq_len(nrow(arcs$white))) {
    from <- match(arcs$white[r, 1], vars)
    to <- match(arcs$white[r, 2], vars)
    pool[[to]] <- union(pool[[to]], from)
    fixed[to] <- list(union(fixed[[to]], from))
  }
  for (r in seq_len(nrow(arcs$black))) {
    from <- match(arcs$black[r, 1], vars)
    to <- match(arcs$black[r, 2], vars)
    if (from %in% fixed[[to]])
      stop(sprintf("'fixedParentsPool' holds the blacklisted arc %s -> %s", vars[from], vars[to]),
           call. = FALSE)
    pool[to] <- list(setdiff(pool[[to]], from))
  }
  none <- function(l) lapply(l, function(v) if (length(v)) as.integer(v) else NULL)
  list(pool = none(pool), fixed = if (!is.null(fixed)) none(fixed))
}

# `nets` (networks of the search, nodes named) with every whitelisted arc
# they lack added, their complexity counted again.  Networks that come to
# the same complexity are kept once, the one of the higher search
# log-likelihood (the earlier on ties), so that the result keeps one
# network per complexity, in order of complexity.  The networks of every
# start (attribute "starts") get the arcs alike.
.hv_add_white <- function(nets, arcs, word) {
  if (is.null(arcs) || !nrow(arcs$white) || !length(nets))
    return(nets)
  added <- lapply(nets, .hv_with_arcs, white = arcs$white, word = word)
  cx <- vapply(added, function(net) as.integer(net@complexity), integer(1))
  ll <- vapply(added, function(net) as.numeric(net@likelihood[1]), numeric(1))
  ranked <- order(cx, -ll, seq_along(added))
  out <- added[ranked[!duplicated(cx[ranked])]]
  attr(out, "emStop") <- attr(nets, "emStop")
  runs <- attr(nets, "starts")
  if (!is.null(runs))
    attr(out, "starts") <- lapply(runs, lapply, .hv_with_arcs, white = arcs$white, word = word)
  out
}

# `net` with the arcs of `white` it lacks, each new parent last in its
# child's parent list, holding `net`'s distribution (R/nested.R embeds it).
.hv_with_arcs <- function(net, white, word) {
  nodes <- .hv_node_names(net)
  big <- net
  nested <- !identical(net@objectName, "kovNetworkC")
  for (r in seq_len(nrow(white))) {
    from <- match(white[r, 1], nodes)
    to <- match(white[r, 2], nodes)
    parents <- as.integer(big@parents[[to]])
    if (from %in% parents)
      next
    big@parents[to] <- list(c(parents, from))
    # a nested table the embedding fills
    if (nested)
      big@probabilities[to] <- list(list())
  }
  if (identical(big@parents, net@parents))
    return(net)
  big <- .hv_embed_network(net, big)
  big@maxParents <- max(big@maxParents, lengths(big@parents))
  big@complexity <- as.integer(.hv_df(big, word))
  big
}
