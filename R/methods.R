# The methods R users reach for on a network (S4) and on a search result
# (S3): simulate, coef, logLik and predict of a result, as.data.frame
# of a summary, and conversions to the graph classes of igraph and bnlearn.  A search result answers with its
# chosen network, the one its summary marks.

# The network a search result's summary chooses (by `criterion`, else by
# the search's own).
hvBest <- function(fit, criterion = NULL) .hv_chosen(fit, "fit", criterion)

.hv_chosen <- function(x, arg = "object", criterion = NULL) {
  if (!inherits(x, "hvSearchResult"))
    stop(sprintf("'%s' must be a search result (from hvSearch or hvOrderSearch)", arg),
         call. = FALSE)
  best <- summary(x, criterion = criterion)$best
  if (!length(x))
    stop(sprintf("'%s' holds no network", arg), call. = FALSE)
  if (length(best) != 1L || is.na(best))
    stop(sprintf("'%s' holds %s but none has a %s to choose by (print(%s) says why); take one by its index, %s[[i]]",
                 arg, .hv_count_of(length(x), "network"),
                 .hv_criterion(x, criterion), arg, arg), call. = FALSE)
  x[[best]]
}

# The call that made a search result, for update().
getCall.hvSearchResult <- function(x, ...) attr(x, "call")

# --- simulate -------------------------------------------------------------

# Draws in the manner of stats::simulate: with `seed` NULL the draws
# continue R's stream and the "seed" attribute is the state they started
# from; with a seed the stream is set from it and restored afterwards.
.hv_simulate <- function(object, nsim, seed) {
  .hv_check_network(object, "object")
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 0 ||
      nsim != round(nsim) || nsim > .Machine$integer.max)
    stop("'nsim' must be a single non-negative whole number", call. = FALSE)
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE))
    stats::runif(1)
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed)))
    stop("'seed' must be NULL or a single number, as for set.seed", call. = FALSE)
  if (is.null(seed)) {
    state <- get(".Random.seed", envir = globalenv())
  } else {
    saved <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", saved, envir = globalenv()))
    set.seed(seed)
    state <- structure(seed, kind = as.list(RNGkind()))
  }
  draws <- as.data.frame(hvSimulate(object, nsim), optional = TRUE)
  attr(draws, "seed") <- state
  draws
}

setMethod("simulate", "hvNetwork", function(object, nsim = 1, seed = NULL, ...) {
  .hv_unused_dots(list(...), "simulate")
  .hv_simulate(object, nsim, seed)
})

simulate.hvSearchResult <- function(object, nsim = 1, seed = NULL, ...) {
  .hv_unused_dots(list(...), "simulate")
  .hv_simulate(.hv_chosen(object), nsim, seed)
}

# --- coef -------------------------------------------------------------------

# One row per node and hidden category: the category's marginal
# probability, its mean and, for a Gaussian model, the variance (the node's,
# or the category's own).
# A probability that cannot be computed (the exact joint is too large) is
# NA.
.hv_coef <- function(net) {
  .hv_check_network(net, "object")
  if (.hv_is_general(net))
    return(.hv_general_coef(net))
  nodes <- .hv_node_names(net)
  facts <- .hv_model_row(.hv_network_model(net, NULL))
  variance <- facts$variance
  perCategory <- facts$categoryParameters > 1L
  rows <- lapply(seq_along(nodes), function(i) {
    labels <- .hv_labels(net, i)
    k <- length(labels)
    # The network check's errors are raised as everywhere; only a joint
    # too large to compute leaves the probability NA.
    prob <- .hv_query("marginalProb", net, i)
    if (length(prob) != k) prob <- rep(NA_real_, k)
    mean <- net@betas[i][[1]]
    if (length(mean) != k || !is.numeric(mean)) mean <- rep(NA_real_, k)
    row <- data.frame(node = rep(nodes[i], k), category = labels, probability = prob,
                      mean = as.numeric(mean), stringsAsFactors = FALSE)
    if (variance)
      row$variance <- rep(if (length(net@sigmas) >= i) net@sigmas[i] else NA_real_, k)
    if (perCategory)
      row$variance <- .hv_category_variances(net, i, k)
    row
  })
  out <- do.call(rbind, rows)
  if (is.null(out))
    out <- data.frame(node = character(0), category = character(0),
                      probability = numeric(0), mean = numeric(0))
  rownames(out) <- NULL
  out
}

setMethod("coef", "hvNetwork", function(object, ...) .hv_coef(object))

coef.hvSearchResult <- function(object, ...) .hv_coef(.hv_chosen(object))

# --- logLik and predict of a search result ------------------------------------

# The chosen network's observed-data figures on the observations the search
# kept, so that AIC() and BIC() of a result are those of its chosen network.
.hv_kept_data <- function(object) {
  data <- attr(object, "data")
  if (is.null(data))
    stop("'object' kept no observations; use logLik(network, data)", call. = FALSE)
  data
}

# `data` other than the search's own gives the chosen network's figures on
# them (a second argument would otherwise reach the network's method as
# its perObservation).
logLik.hvSearchResult <- function(object, data = NULL, ...) {
  if (is.null(data))
    data <- .hv_kept_data(object)
  logLik(.hv_chosen(object), data, ...)
}

predict.hvSearchResult <- function(object, newdata, ...) {
  predict(.hv_chosen(object), newdata, ...)
}

# --- as.data.frame of summaries ---------------------------------------------

as.data.frame.summary.hvSearchResult <- function(x, row.names = NULL, optional = FALSE, ...) {
  tab <- x$table
  tab$chosen <- seq_len(nrow(tab)) == x$best
  if (!is.null(row.names))
    rownames(tab) <- row.names
  tab
}

as.data.frame.hvSearchResult <- function(x, row.names = NULL, optional = FALSE, ...) {
  as.data.frame(summary(x), row.names = row.names, optional = optional, ...)
}

as.data.frame.summary.hvNetwork <- function(x, row.names = NULL, optional = FALSE, ...) {
  tab <- x$structure
  if (!is.null(row.names))
    rownames(tab) <- row.names
  tab
}

# --- conversions (igraph and bnlearn are suggested, not required) ------------

# Every edge of the network as parent -> child names, in node order.
.hv_edges <- function(net) {
  nodes <- .hv_node_names(net)
  from <- unlist(lapply(seq_along(nodes), function(i) nodes[as.integer(net@parents[i][[1]])]))
  to <- rep(nodes, lengths(net@parents[seq_along(nodes)]))
  data.frame(from = as.character(from), to = to, stringsAsFactors = FALSE)
}

.hv_as_igraph <- function(x) {
  .hv_check_network(x, "x")
  nodes <- .hv_node_names(x)
  vertices <- data.frame(name = nodes, categories = lengths(x@categories[seq_along(nodes)]),
                         stringsAsFactors = FALSE)
  igraph::graph_from_data_frame(.hv_edges(x), directed = TRUE, vertices = vertices)
}

.hv_as_bn <- function(x) {
  .hv_check_network(x, "x")
  bn <- bnlearn::empty.graph(.hv_node_names(x))
  edges <- as.matrix(.hv_edges(x))
  if (nrow(edges))
    bnlearn::arcs(bn) <- edges
  bn
}

as.igraph.hvNetwork <- function(x, ...) .hv_as_igraph(x)
as.igraph.hvSearchResult <- function(x, ...) .hv_as_igraph(.hv_chosen(x, "x"))
as.bn.hvNetwork <- function(x, ...) .hv_as_bn(x)
as.bn.hvSearchResult <- function(x, ...) .hv_as_bn(.hv_chosen(x, "x"))
