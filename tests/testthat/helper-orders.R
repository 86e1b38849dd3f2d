# Networks of known structure for the order search tests and benchmark.

# A Gaussian mixture network over the nodes `names` with parents `parents`
# (per node NULL or parent numbers), K categories per node, means 0, 4, 8,
# ... and unit variances.  A node's category takes each parent's category
# with probability strength / (number of parents), else is uniform.
known_network <- function(parents, K, names = paste0("X", seq_along(parents)),
                          strength = 0.9) {
  table_of <- function(npar, chosen = integer(0)) {
    if (length(chosen) == npar) {
      p <- rep((1 - strength) / K, K)
      for (c in chosen)
        p[c] <- p[c] + strength / max(npar, 1L)
      return(if (npar == 0L) rep(1 / K, K) else p)
    }
    lapply(seq_len(K), function(c) table_of(npar, c(chosen, c)))
  }
  n <- length(parents)
  new("hvNetwork", numnodes = n, nodes = names, maxParents = max(lengths(parents)),
      parents = lapply(parents, function(p) if (length(p)) as.integer(p) else NULL),
      maxCategories = as.integer(K),
      categories = rep(list(paste0("C", seq_len(K))), n),
      probabilities = lapply(parents, function(p) table_of(length(p))),
      betas = rep(list(4 * (seq_len(K) - 1)), n), sigmas = rep(1, n), model = "Gaus")
}

# Edges of a network as sorted "from -> to" names, and its skeleton as
# sorted "a - b" names.
edges_of <- function(net) {
  out <- unlist(lapply(seq_along(net@parents), function(v)
    if (length(net@parents[[v]])) paste(net@nodes[net@parents[[v]]], "->", net@nodes[v])))
  sort(as.character(out))
}
skeleton_of <- function(net) {
  out <- unlist(lapply(seq_along(net@parents), function(v)
    vapply(net@parents[[v]], function(u) paste(sort(net@nodes[c(u, v)]), collapse = " - "),
           character(1))))
  sort(as.character(out))
}

# The network a search result chooses (by its criterion).
best_network <- function(res) res[[summary(res)$best]]
