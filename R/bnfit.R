# Hand-off of a fitted network to bnlearn as a bn.fit, so that bnlearn's
# own functions (logLik, predict, its writers) take it.  Two conversions:
#   "gaussian": a network of one category per node under the Gaussian
#     model is a Gaussian Bayesian network: every node a normal variable
#     with the category's mean and the node's variance.  The arcs are kept
#     with coefficient 0 (one category's mean does not depend on its
#     parents), so the log-likelihood is the network's.
#     A network of the general path with one category and Gaussian
#     columns whose means are linear in their parents (mean = "linear")
#     is a linear Gaussian network, handed over with its slopes.
#   "categories": for any network, its structure and the tables of its
#     hidden categories as a discrete bn.fit, one factor per node whose
#     levels are the categories; the observation model (means, variances)
#     is dropped, as no discrete network holds it.

.hv_as_bn_fit <- function(x, what) {
  .hv_check_network(x, "x")
  cats <- lengths(x@categories)
  general <- .hv_is_general(x)
  word <- if (general) .hv_general_word else .hv_network_model(x, NULL)
  gaussian <- all(cats == 1L) &&
    (if (general) all(x@columns$model == "gaussian") else word %in% c("Gaus", "Vgaus"))
  what <- if (is.null(what)) (if (gaussian) "gaussian" else "categories")
          else .hv_one_of(what, c("gaussian", "categories"), "what")
  .hv_network_checked(x, "x")
  nodes <- .hv_node_names(x)
  bn <- .hv_as_bn(x)
  parents <- lapply(seq_along(nodes), function(v) nodes[as.integer(x@parents[[v]])])
  if (what == "gaussian") {
    if (!gaussian)
      stop("'x' must have one category per node under the Gaussian model for what = \"gaussian\": a Gaussian bn.fit has one normal distribution per node (what = \"categories\" hands over the hidden categories' tables)",
           call. = FALSE)
    dist <- if (general) .hv_linear_dists(x, parents) else lapply(seq_along(nodes), function(v) {
      sd <- sqrt(if (word == "Gaus") x@sigmas[v] else x@variances[[v]][1])
      list(coef = c("(Intercept)" = as.numeric(x@betas[[v]][1]),
                    stats::setNames(rep(0, length(parents[[v]])), parents[[v]])), sd = sd)
    })
  } else {
    labels <- lapply(seq_along(nodes), function(v) .hv_labels_of(x, v, cats[v]))
    dist <- lapply(seq_along(nodes), function(v) .hv_cpt_array(x, v, labels, nodes))
  }
  names(dist) <- nodes
  bnlearn::custom.fit(bn, dist = dist)
}

# The normal distributions of a one-category network of Gaussian columns
# on the general path: a linear mean's intercept and slopes (its
# maximum-likelihood standard deviation; bnlearn's own bn.fit divides by
# the residual degrees of freedom), a category mean's coefficients 0 on
# its parents.
.hv_linear_dists <- function(x, parents) {
  lapply(seq_along(parents), function(v) {
    par <- x@columnParameters[[v]]
    slopes <- stats::setNames(rep(0, length(parents[[v]])), parents[[v]])
    if (!is.null(par$slopes))
      slopes[colnames(par$slopes)] <- par$slopes[1, ]
    list(coef = c("(Intercept)" = par$mean[1], slopes), sd = sqrt(par$variance[1]))
  })
}

# Node v's table as bnlearn's array: the node's categories first, then its
# parents' in parent order (the first parent fastest after the node),
# dimensions named after the nodes and levels after the categories.
.hv_cpt_array <- function(net, v, labels, nodes) {
  pa <- as.integer(net@parents[[v]])
  leaves <- unlist(net@probabilities[[v]])
  K <- length(labels[[v]])
  if (!length(pa))
    return(array(leaves, K, stats::setNames(list(labels[[v]]), nodes[v])))
  # unlisted, the last parent varies fastest after the node
  dims <- c(K, lengths(labels[rev(pa)]))
  a <- array(leaves, dims)
  a <- aperm(a, c(1L, rev(seq_along(pa)) + 1L))
  dimnames(a) <- stats::setNames(c(list(labels[[v]]), labels[pa]), nodes[c(v, pa)])
  a
}

as.bn.fit.hvNetwork <- function(x, what = NULL, ...) .hv_as_bn_fit(x, what)
as.bn.fit.hvSearchResult <- function(x, what = NULL, ...) .hv_as_bn_fit(.hv_chosen(x, "x"), what)
