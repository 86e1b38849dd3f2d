# Shared hidden states.  A node of a network on the general path may take
# its hidden category from one of its parents of the same count: its table
# is then the identity on that parent's category, whatever its other
# parents' are, and it has no free entry.  A network whose every non-root
# node shares along one of its arcs has one hidden class per tree of
# shares; with linear means it is a mixture of linear Gaussian networks of
# one structure, and with a full DAG and a variance per category a
# mixture of Gaussians with a full covariance each.
#
# The "shares" slot of an hvNetwork holds, per node, the parent (a node
# number) whose category it shares, or 0 for a category of its own; empty
# (as in every network saved before shares existed) means no node shares.

# Per node, the parent whose category it shares or 0.
.hv_shares <- function(net) {
  p <- length(net@categories)
  s <- if (.hasSlot(net, "shares")) net@shares else integer(0)
  if (length(s) == p) as.integer(s) else integer(p)
}

# The table of a node of K categories whose parents have `counts`
# categories, the identity on its parent in place `at`: the rows of the
# flat table (first parent slowest), one per parent configuration.
.hv_identity_rows <- function(counts, at, K) {
  configs <- .hv_combinations(counts)
  rows <- matrix(0, nrow(configs), K)
  rows[cbind(seq_len(nrow(configs)), configs[, at])] <- 1
  rows
}

# `net` with node v sharing the category of its parent u (0: its own, its
# table left as it is).
.hv_set_share <- function(net, v, u) {
  shares <- .hv_shares(net)
  shares[v] <- as.integer(u)
  net@shares <- shares
  if (u > 0L) {
    cats <- lengths(net@categories)
    pa <- as.integer(net@parents[[v]])
    net@probabilities[[v]] <- .hv_nest_table(
      as.vector(t(.hv_identity_rows(cats[pa], match(u, pa), cats[v]))), cats[pa], cats[v])
  }
  net@complexity <- as.integer(.hv_df(net, .hv_general_word))
  net
}

# `net` with every node that has a parent of its own count sharing the
# category of the first such parent: one hidden class per tree of shares.
.hv_share_all <- function(net) {
  cats <- lengths(net@categories)
  for (v in seq_along(cats)) {
    pa <- as.integer(net@parents[[v]])
    same <- pa[cats[pa] == cats[v]]
    if (length(same))
      net <- .hv_set_share(net, v, same[1])
  }
  net
}

# `net` after node v's parents changed from those of `before` (the
# network before the change): a share whose parent is gone ends, and v's
# table, free again, starts from v's marginal in `before` on every row.
.hv_keep_share <- function(net, v, before) {
  u <- .hv_shares(net)[v]
  if (u == 0L || u %in% as.integer(net@parents[[v]]))
    return(net)
  cats <- lengths(net@categories)
  marginal <- .hv_query("marginalProb", .hv_categorical_part(before), v)
  pc <- cats[as.integer(net@parents[[v]])]
  net@probabilities[[v]] <- .hv_nest_table(rep(marginal, prod(pc)), pc, cats[v])
  net@shares[v] <- 0L
  net
}

# Stops unless every share names a parent of the node's count and the
# node's table is the identity on it.
.hv_check_shares <- function(net, arg = "network") {
  shares <- .hv_shares(net)
  cats <- lengths(net@categories)
  for (v in which(shares != 0L)) {
    u <- shares[v]
    pa <- as.integer(net@parents[[v]])
    name <- net@nodes[v]
    if (!(u %in% pa))
      stop(sprintf("'%s': node %s shares the hidden category of node %s, which is not one of its parents",
                   arg, name, if (u >= 1L && u <= length(cats)) net@nodes[u] else u), call. = FALSE)
    if (cats[u] != cats[v])
      stop(sprintf("'%s': node %s shares the hidden category of its parent %s, which has %s, not %d",
                   arg, name, net@nodes[u], .hv_count_of(cats[u], "category", "categories"),
                   cats[v]), call. = FALSE)
    table <- matrix(unlist(net@probabilities[[v]]), ncol = cats[v], byrow = TRUE)
    want <- .hv_identity_rows(cats[pa], match(u, pa), cats[v])
    if (!identical(dim(table), dim(want)) || any(table != want))
      stop(sprintf("'%s': node %s shares the hidden category of its parent %s, so its table must be the identity on it",
                   arg, name, net@nodes[u]), call. = FALSE)
  }
  invisible(net)
}

# Node v's share in words, or NULL when its category is its own.
.hv_share_words <- function(net, v) {
  u <- .hv_shares(net)[v]
  if (u == 0L) NULL
  else sprintf("shares the hidden category of %s (its table is fixed: the identity on %s's category)",
               net@nodes[u], net@nodes[u])
}
