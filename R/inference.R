# Inference given the observations: the observed-data log-likelihood, the
# posterior of every node's hidden categories, and predictions from every
# observed value of a row.  Data go the R way (one row per observation,
# columns named after the nodes); the module takes one row per node.

# Runs the inference routine on the network's columns of `data`; `output`
# is "loglik", "posterior", "response" or "class".
.hv_infer <- function(network, data, output, model = NULL, arg = "data", who = "exact inference") {
  .hv_check_network(network)
  word <- .hv_network_model(network, model)
  idx <- .hv_node_columns(network, data, arg)
  samples <- .hv_check_sign(.hv_module_samples(data, idx, arg), word, arg)
  .hv_check_exact(network, word, ncol(samples), who)
  list(value = .Call(hvInferenceC, network, word, samples, output), idx = idx, word = word,
       samples = samples)
}

# Free parameters of the network: every table's free entries, the model's
# parameters per category (a mean, and a variance where each category has
# its own) and per node (a shared Gaussian variance).
.hv_df <- function(network, word) {
  # `word` is not read for a network of the general path
  if (.hv_is_general(network))
    return(.hv_general_df(network))
  cats <- lengths(network@categories)
  parents <- network@parents
  rows <- vapply(seq_along(cats), function(v) prod(cats[parents[[v]]]), numeric(1))
  facts <- .hv_model_row(word)
  facts$categoryParameters * sum(cats) + facts$nodeParameters * length(cats) +
    sum(rows * (cats - 1))
}

# Rows of `samples` (one column per observation) with at least one value.
.hv_nobs <- function(samples) sum(.hv_sample_facts(samples)$seen)

.hv_logLik <- function(object, data, perObservation, model) {
  .hv_flag_arg(perObservation, "perObservation")
  if (missing(data)) {
    if (perObservation)
      stop("'data' is needed: a network keeps no observations, only its figures on them",
           call. = FALSE)
    return(.hv_logLik_remembered(object, model))
  }
  if (.hv_is_general(object)) {
    .hv_own_models(model)
    return(.hv_general_loglik(object, data, perObservation))
  }
  run <- .hv_infer(object, data, "loglik", model, who = "logLik")
  # R's densities give -Inf there too; said, so that it is not taken for a
  # figure of the fit
  lost <- which(!is.finite(run$value))
  if (length(lost))
    warning(sprintf("logLik: %s %s%s of 'data' %s no finite log-likelihood under the network: a table entry of 0 excludes %s, or %s values are too extreme for the model",
                    .hv_noun(length(lost), "observation", "observations"),
                    paste(utils::head(lost, 5L), collapse = ", "), if (length(lost) > 5L) ", ..." else "",
                    .hv_noun(length(lost), "has", "have"), .hv_noun(length(lost), "it", "them"),
                    .hv_noun(length(lost), "its", "their")), call. = FALSE)
  if (perObservation) {
    names(run$value) <- rownames(data)
    return(run$value)
  }
  structure(sum(run$value), df = .hv_df(object, run$word), nobs = .hv_nobs(run$samples),
            class = "logLik")
}

.hv_nobs_network <- function(object, data, ...) {
  .hv_unused_dots(list(...), "nobs", .hv_data_named)
  if (missing(data))
    return(.hv_record_needed(object, "its observation count")$nobs)
  .hv_network_checked(object, "object")
  if (.hv_is_general(object))
    return(sum(rowSums(!is.na(.hv_general_data(data, object@columns))) > 0))
  .hv_nobs(.hv_module_samples(data, .hv_node_columns(object, data)))
}

hvPosterior <- function(network, data, model = NULL) {
  if (.hv_is_general(network)) {
    .hv_own_models(model)
    return(.hv_general_posterior(network, data))
  }
  run <- .hv_infer(network, data, "posterior", model, who = "hvPosterior")
  nodes <- .hv_node_names(network)
  post <- run$value
  for (v in seq_along(post))
    dimnames(post[[v]]) <- list(rownames(data), .hv_labels_of(network, v, ncol(post[[v]])))
  names(post) <- nodes
  post
}

.hv_predict <- function(object, newdata, type, method, model) {
  if (missing(newdata))
    stop("'newdata' is needed: a network holds no observations", call. = FALSE)
  type <- .hv_one_of(type, c("response", "class", "posterior"), "type")
  method <- .hv_one_of(method, c("exact", "parents"), "method")
  if (method == "parents") {
    if (type != "response")
      stop("method = \"parents\" gives only type = \"response\"", call. = FALSE)
    return(hvPredict(object, newdata, model))
  }
  if (.hv_is_general(object)) {
    .hv_own_models(model)
    return(.hv_general_predict_type(object, newdata, type))
  }
  if (type == "posterior")
    return(hvPosterior(object, newdata, model))
  run <- .hv_infer(object, newdata, type, model, arg = "newdata", who = "predict")
  if (type == "class")
    return(.hv_classes(object, run$value, rownames(newdata)))
  .hv_fill_missing(newdata, run$idx, run$value)
}

# The labels of node v's `k` categories: the network's own, else C1 .. Ck.
# Every result that names categories uses these.
.hv_labels_of <- function(network, v, k) {
  labels <- .hv_labels(network, v)
  if (length(labels) == k) labels else paste0("C", seq_len(k))
}

# The most probable categories (category numbers, one column per node) as
# a data frame with one factor per node, levelled by the node's labels.
.hv_classes <- function(network, classes, rows) {
  nodes <- .hv_node_names(network)
  out <- lapply(seq_along(nodes), function(v) {
    labels <- .hv_labels_of(network, v, length(network@categories[[v]]))
    factor(labels[classes[, v]], levels = labels)
  })
  names(out) <- nodes
  out <- as.data.frame(out, optional = TRUE)
  if (!is.null(rows))
    rownames(out) <- rows
  out
}

# `data` with its columns `idx` replaced by `filled` (one row per
# observation, one column per node, the missing values filled), doubles as
# the module gives them; a matrix comes back as doubles.  A matrix of the
# nodes' columns alone, in order, is `filled` itself with the matrix's
# attributes: no copy of the data.
.hv_fill_missing <- function(data, idx, filled) {
  if (!is.data.frame(data)) {
    if (length(idx) == ncol(data) && all(idx == seq_along(idx))) {
      attributes(filled) <- attributes(data)
      return(filled)
    }
    data[, idx] <- filled
    return(data)
  }
  for (k in seq_along(idx))
    data[[idx[k]]] <- filled[, k]
  data
}

# The methods take the arguments and their defaults and hand over to the
# functions above.  A method whose arguments differ from its generic's is
# kept as an inner function that the package's byte compilation does not
# reach, so R compiles it on its second call (some 30 ms for predict);
# kept this small, that costs next to nothing.
for (.cls in c("hvNetwork", "kovNetwork")) {
  setMethod("logLik", .cls, function(object, data, perObservation = FALSE, model = NULL, ...) {
    .hv_unused_dots(list(...), "logLik", .hv_data_named)
    .hv_logLik(object, data, perObservation, model)
  })
  setMethod("nobs", .cls, .hv_nobs_network)
  setMethod("predict", .cls, function(object, newdata, type = c("response", "class", "posterior"),
                                      method = c("exact", "parents"), model = NULL, ...) {
    .hv_unused_dots(list(...), "predict")
    .hv_predict(object, newdata, type, method, model)
  })
}
rm(.cls)

# stats' AIC and BIC reach logLik through its S3 generic, which does not see
# the methods above; the same method registered for it gives them the
# network's remembered figure (R/remember.R).
logLik.hvNetwork <- function(object, data, perObservation = FALSE, model = NULL, ...) {
  .hv_unused_dots(list(...), "logLik", .hv_data_named)
  .hv_logLik(object, data, perObservation, model)
}

# Where the observations of logLik and nobs go.
.hv_data_named <- "the observations go in 'data'"

# ---- the search result: observed-data log-likelihood and BIC

# Row of the chosen network: the highest score, or the lowest BIC, AIC or
# ICL (R/criteria.R), among the networks without a collapsed parameter
# when there are any.
.hv_best <- function(tab, criterion) {
  if (!nrow(tab))
    return(NA_integer_)
  cost <- .hv_costs_of(tab, criterion)
  cost[!is.finite(cost)] <- Inf
  cost <- .hv_sound_first(cost, tab)
  if (any(is.finite(cost))) which.min(cost) else NA_integer_
}

# Observations a search used.
nobs.hvSearchResult <- function(object, ...) {
  .hv_unused_dots(list(...), "nobs of a search result, which counts its own observations")
  attr(object, "n")
}
