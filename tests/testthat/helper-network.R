# Small network objects for the tests of the reader, the writers and the
# network routines.

# An hvNetwork from per-node parents (NULL or 1-based numbers), nested
# probability lists, means and variances (`variances`: a vector per node,
# for the model with a variance per category).  Category counts come from
# the means; labels are C1, C2, ...
hv_fixture <- function(parents, probabilities, betas, sigmas, nodes = NULL,
                       model = "Gaus", likelihood = -12.5, complexity = 0L,
                       maxCategories = NULL, maxParents = NULL, class = "hvNetwork",
                       objectName = class, variances = NULL) {
  n <- length(parents)
  cats <- lapply(betas, function(b) paste0("C", seq_along(b)))
  if (is.null(nodes)) nodes <- paste0("V", seq_len(n))
  args <- list(class, objectName = objectName, numnodes = n, nodes = nodes,
               maxParents = if (is.null(maxParents)) max(0L, lengths(parents)) else maxParents,
               parents = parents,
               maxCategories = if (is.null(maxCategories)) max(0L, lengths(cats)) else maxCategories,
               categories = cats, probabilities = probabilities, complexity = complexity,
               likelihood = likelihood, betas = betas, sigmas = sigmas)
  args$numnodes <- as.integer(args$numnodes)
  args$maxParents <- as.integer(args$maxParents)
  args$maxCategories <- as.integer(args$maxCategories)
  if (class == "hvNetwork") args$model <- model
  if (!is.null(variances)) args$variances <- variances
  do.call(new, args)
}

# Three nodes: V1 (2 categories) a root, V2 (3) a child of V1, V3 (4) a
# child of V1 and V2, so V3's list is 2 lists of 3 vectors of length 4.
hv_net3 <- function(...) {
  v3 <- lapply(1:2, function(a) lapply(1:3, function(b) {
    p <- c(a, b, a + b, 1)
    p / sum(p)
  }))
  hv_fixture(parents = list(NULL, 1L, c(1L, 2L)),
             probabilities = list(c(0.4, 0.6), list(c(0.2, 0.3, 0.5), c(0.6, 0.3, 0.1)), v3),
             betas = list(c(0, 10), c(1, 5, 9), c(1, 2, 3, 4)),
             sigmas = c(1, 2, 0.5), ...)
}

# A single root with the given means, table and variance.
hv_root <- function(betas, probs, sigma, ...) {
  hv_fixture(parents = list(NULL), probabilities = list(probs), betas = list(betas),
             sigmas = sigma, ...)
}

# Reads `net` as a network of `model` and writes it again.
hv_rewrite <- function(net, model = "Gaus", writer = "mix",
                       name = if (writer == "mix") "hvNetwork" else "kovNetwork") {
  hv_call("hv_test_rewrite", net, model, writer, name)
}

netcounter <- function() hv_call("hv_test_netcounter")
