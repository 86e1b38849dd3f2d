# Questions about the hidden categorical part of a network, and readable
# renderings of its probability tables.  The compiled routines number nodes
# and categories from 1 and order tables with the last node fastest; these
# wrappers take node names or numbers and return named vectors and arrays.

# One of the routines reached by name, with the arguments in its order.
# They are registered with their argument counts, which R checks at the
# call; the call goes through do.call so that the package check, which
# cannot count the arguments of `...`, does not take it for a mismatch.
.hv_query <- function(name, ...) {
  routine <- .hv_native[[name]]
  if (is.null(routine))
    stop("unknown routine ", name)
  do.call(.Call, c(list(routine), list(...)))
}

# Node numbers (1-based) for `nodes` given by name or number.
.hv_node_numbers <- function(network, nodes, arg = "nodes") {
  n <- length(network@nodes)
  if (length(nodes) == 0L)
    stop(sprintf("'%s' must name at least one node", arg), call. = FALSE)
  if (is.character(nodes)) {
    idx <- match(nodes, network@nodes)
    if (anyNA(idx))
      stop(sprintf("'%s' names no node of the network: %s", arg,
                   paste(nodes[is.na(idx)], collapse = ", ")), call. = FALSE)
    return(idx)
  }
  if (!is.numeric(nodes) || anyNA(nodes) || any(nodes != round(nodes)) ||
      any(nodes < 1 | nodes > n))
    stop(sprintf("'%s' must be node names or node numbers between 1 and %d", arg, n),
         call. = FALSE)
  as.integer(nodes)
}

.hv_distinct <- function(idx, arg = "nodes") {
  if (anyDuplicated(idx))
    stop(sprintf("'%s' names a node more than once", arg), call. = FALSE)
  idx
}

.hv_labels <- function(network, node) {
  labels <- network@categories[[node]]
  if (is.null(labels))
    character(0)
  else as.character(labels)
}

.hv_category_counts <- function(network, idx) {
  vapply(idx, function(i) length(network@categories[[i]]), integer(1))
}

# A flat table whose last listed node varies fastest, as an array with one
# dimension per node in the order of `idx`.
.hv_as_array <- function(network, values, idx) {
  a <- array(values, dim = rev(.hv_category_counts(network, idx)),
             dimnames = lapply(rev(idx), function(i) .hv_labels(network, i)))
  names(dimnames(a)) <- rev(.hv_node_names(network, idx))
  aperm(a, rev(seq_along(idx)))
}

# The ancestors of `idx`, in the order a joint table over them places them.
.hv_ancestor_pool <- function(network, idx) {
  as.integer(.hv_query("findParentPool", network, as.integer(idx)))
}

.hv_named <- function(x, nm) {
  names(x) <- nm
  x
}

.hv_check_tables <- function(network) {
  .hv_network_checked(network)
  if (is(network, "kovNetworkC"))
    stop("'network' holds flat probability vectors; a nested probability list is needed",
         call. = FALSE)
  invisible(network)
}

hvAncestors <- function(network, nodes) {
  .hv_check_network(network)
  idx <- .hv_node_numbers(network, nodes)
  pool <- .hv_ancestor_pool(network, idx)
  .hv_node_names(network, pool)
}

hvMarginal <- function(network, nodes) {
  .hv_check_network(network)
  idx <- .hv_node_numbers(network, nodes)
  one <- function(i) {
    p <- .hv_query("marginalProb", network, i)
    if (is.null(p))
      stop(sprintf("no marginal for node %s: the network has no tables or the table is too large",
                   .hv_node_names(network, i)), call. = FALSE)
    .hv_named(p, .hv_labels(network, i))
  }
  if (length(idx) == 1L)
    return(one(idx))
  .hv_named(lapply(idx, one), .hv_node_names(network, idx))
}

hvJoint <- function(network, nodes, ancestors = FALSE) {
  .hv_check_network(network)
  .hv_flag_arg(ancestors, "ancestors")
  idx <- .hv_distinct(.hv_node_numbers(network, nodes))
  pool <- .hv_ancestor_pool(network, idx)
  if (ancestors) {
    p <- .hv_query("jointProb", network, idx)
    over <- c(pool, setdiff(idx, pool))
  } else {
    p <- .hv_query("marginalProb", network, idx)
    # The compiled table orders the nodes as the joint over their ancestors
    # does: a requested ancestor before its descendants.
    over <- c(intersect(pool, idx), setdiff(idx, pool))
  }
  if (is.null(p))
    stop("no joint table: the network has no tables or the table is too large", call. = FALSE)
  a <- .hv_as_array(network, p, over)
  if (ancestors) a else aperm(a, match(idx, over))
}

hvProb <- function(network, nodes, categories) {
  .hv_check_network(network)
  idx <- .hv_distinct(.hv_node_numbers(network, nodes))
  if (length(categories) != length(idx))
    stop("'categories' must give one category for each node", call. = FALSE)
  cats <- vapply(seq_along(idx), function(j) {
    labels <- .hv_labels(network, idx[j])
    given <- categories[[j]]
    k <- if (is.character(given)) match(given, labels) else given
    if (length(k) != 1L || is.na(k) || !is.numeric(k) || k != round(k) || k < 1 ||
        k > length(labels))
      stop(sprintf("'categories' element %d is not a category of node %s", j,
                   .hv_node_names(network, idx[j])), call. = FALSE)
    as.integer(k)
  }, integer(1))
  p <- .hv_query("getProbSlot", network, idx, cats)
  if (is.null(p))
    stop("no probability: the network has no tables or the table is too large", call. = FALSE)
  p
}

hvParentSetPosterior <- function(network, node, parents, observation) {
  .hv_network_checked(network)
  i <- .hv_node_numbers(network, node, "node")
  if (length(i) != 1L)
    stop("'node' must name one node", call. = FALSE)
  par <- if (missing(parents)) network@parents[[i]]
         else if (length(parents) == 0L) integer(0)
         else .hv_node_numbers(network, parents, "parents")
  par <- .hv_distinct(as.integer(par), "parents")
  if (i %in% par)
    stop("'parents' must not contain 'node'", call. = FALSE)
  .hv_check_parents_before(network, i, par)
  n <- length(network@nodes)
  if (!is.numeric(observation) || length(observation) != n)
    stop(sprintf("'observation' must be a numeric vector with one value per node (%d)", n),
         call. = FALSE)
  if (anyNA(observation) || any(is.infinite(observation)))
    stop("'observation' must hold a finite value for every node (no NA, NaN or Inf)",
         call. = FALSE)
  if (!is.null(names(observation))) {
    pos <- match(network@nodes, names(observation))
    if (anyNA(pos))
      stop("'observation' is named but lacks some of the network's nodes", call. = FALSE)
    observation <- observation[pos]
  }
  samples <- matrix(as.numeric(observation), ncol = 1L)
  r <- .hv_query("parentSetProb", network, i, par, samples, NULL)
  named <- function(v) if (is.null(v)) NULL else .hv_named(v, .hv_labels(network, i))
  set <- c(par, i)
  joint <- function(v) if (is.null(v)) NULL else .hv_as_array(network, v, set)
  list(prior = named(r[[1]]), posterior = named(r[[2]]),
       jointPrior = joint(r[[3]]), jointPosterior = joint(r[[4]]))
}

hvTables <- function(network) {
  .hv_check_tables(network)
  .hv_query("prob_string", network@nodes, network@parents, network@categories,
            network@probabilities)
}
