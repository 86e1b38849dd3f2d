# Networks of known structure for the order search tests and benchmark.

# A mixture network over the nodes `names` with parents `parents` (per node
# NULL or parent numbers), K categories per node with means `means` (by
# default 0, 4, 8, ...) and unit variances, Gaussian unless `model` says
# otherwise.  A node's category takes each parent's category
# with probability strength / (number of parents), else is uniform.
known_network <- function(parents, K, names = paste0("X", seq_along(parents)),
                          strength = 0.9, model = "Gaus", means = 4 * (seq_len(K) - 1)) {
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
      betas = rep(list(as.numeric(means)), n), sigmas = rep(1, n), model = model)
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

# Parents of a random network of `p` nodes in which node v (in 2..p) has
# one or two parents among the nodes before it, drawn with `seed`.
random_parents <- function(p, seed) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  c(list(NULL), lapply(2:p, function(v) {
    k <- min(v - 1L, sample(1:2, 1L))
    sort(if (v == 2L) 1L else sample.int(v - 1L, k))
  }))
}

# The equivalence class of a network as an adjacency matrix (rows parents):
# 1 in [a, b] alone for a compelled edge a -> b, 1 in both for an edge of
# either direction.  The v-structures, then Meek's rules 1 to 3 until no
# edge changes, on the node names' order.
class_of <- function(net) {
  nodes <- sort(net@nodes)
  p <- length(nodes)
  dag <- matrix(0L, p, p, dimnames = list(nodes, nodes))
  for (v in seq_along(net@parents))
    for (u in net@parents[[v]])
      dag[net@nodes[u], net@nodes[v]] <- 1L
  adj <- (dag + t(dag)) > 0
  g <- adj * 1L
  for (v in seq_len(p)) {
    pa <- which(dag[, v] == 1L)
    for (pair in if (length(pa) > 1L) combn(pa, 2L, simplify = FALSE) else list())
      if (!adj[pair[1], pair[2]])
        g[v, pair] <- 0L
  }
  directed <- function(a, b) g[a, b] == 1L && g[b, a] == 0L
  undirected <- function(a, b) g[a, b] == 1L && g[b, a] == 1L
  repeat {
    changed <- FALSE
    for (a in seq_len(p)) for (b in seq_len(p)) {
      if (!undirected(a, b))
        next
      others <- setdiff(seq_len(p), c(a, b))
      r1 <- any(vapply(others, function(c) directed(c, a) && !adj[c, b], logical(1)))
      r2 <- any(vapply(others, function(c) directed(a, c) && directed(c, b), logical(1)))
      r3 <- FALSE
      cs <- others[vapply(others, function(c) undirected(a, c) && directed(c, b), logical(1))]
      if (length(cs) > 1L)
        r3 <- any(vapply(combn(cs, 2L, simplify = FALSE), function(cd) !adj[cd[1], cd[2]],
                         logical(1)))
      if (r1 || r2 || r3) {
        g[b, a] <- 0L
        changed <- TRUE
      }
    }
    if (!changed)
      break
  }
  g
}

# Structural Hamming distance of two equivalence classes over the same
# nodes: the node pairs whose edge (none, either direction, or undirected)
# differs.
class_distance <- function(a, b) {
  a <- a[rownames(b), colnames(b)]
  diff <- (a != b) | (t(a) != t(b))
  sum(diff[upper.tri(diff)])
}
