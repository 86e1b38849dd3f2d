# Fixtures of the method tests: a small search on iris, and plain-R
# enumeration of a network's joint distribution of hidden categories.

iris_search <- function(...) {
  set.seed(1)
  # five iterations are short of settling, which is not what its users test
  withCallingHandlers(
    hvSearch(datasets::iris[, 1:4], numCategories = 3L, maxParents = 2L, emIterations = 5L, ...),
    hvUnsettledWarning = function(w) invokeRestart("muffleWarning"))
}

# Marginal distribution of every node's hidden category, by summing the
# product of the nodes' table entries over all configurations.
brute_marginals <- function(net) {
  K <- lengths(net@categories)
  grid <- as.matrix(expand.grid(lapply(K, seq_len)))
  p <- apply(grid, 1, function(cfg) prod(vapply(seq_along(K), function(i) {
    leaf <- net@probabilities[[i]]
    for (q in net@parents[[i]]) leaf <- leaf[[cfg[q]]]
    leaf[cfg[i]]
  }, numeric(1))))
  lapply(seq_along(K), function(i) as.vector(tapply(p, grid[, i], sum)))
}

# The layer structure a DAG drawing must have: roots on layer 1, every
# other node exactly one layer below its lowest-placed parent.
expect_layered <- function(net, layout) {
  for (i in seq_along(net@nodes)) {
    pa <- net@parents[[i]]
    want <- if (length(pa)) max(layout$layer[pa]) + 1L else 1L
    expect_identical(layout$layer[i], want, info = net@nodes[i])
  }
}
