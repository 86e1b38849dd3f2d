# Sampling, prediction, refitting and node log-likelihoods of a network
# object.  Data go the R way, one row per observation and one column per
# node; the module works with one row per node, so these wrappers transpose.

# The module's failure value of a log-likelihood: the largest
# single-precision magnitude, negated, built exactly (-3.4028234663852886e38).
.hv_loglik_missing <- -(2 - 2^-23) * 2^127

# Model word of `network`: `model` when given, else the object's "model"
# slot, else the Gaussian model (kovNetwork objects have no slot).  A model
# given by its R name keeps the network's own variance ("gaussian" for a
# network with a variance per category reads it as that).
.hv_network_model <- function(network, model) {
  if (.hv_is_general(network))
    stop("the network's columns carry models of their own; this function takes networks of one model only",
         call. = FALSE)
  own <- if (.hasSlot(network, "model") && length(network@model) == 1L &&
             !is.na(network@model) && nzchar(network@model)) network@model else "Gaus"
  if (is.null(model))
    return(.hv_model_word(own))
  word <- .hv_model_word(model)
  models <- .hv_models()
  if (!(model %in% models$word) && own %in% models$word &&
      identical(models$name[match(own, models$word)], models$name[match(word, models$word)]))
    return(own)
  word
}

# Names of the nodes `idx` of `network` (every node, by "numnodes", when
# `idx` is missing): its "nodes" slot, or N<k> for every node k asked for
# when the slot does not name them all.
.hv_node_names <- function(network, idx) {
  nodes <- network@nodes
  whole <- TRUE
  if (missing(idx)) {
    n <- network@numnodes
    if (length(n) != 1L || is.na(n) || n < 0L)
      stop("'network' has no valid \"numnodes\"", call. = FALSE)
    .hv_check_node_count(network, n)
    idx <- seq_len(n)
    whole <- length(nodes) == n
  }
  nm <- nodes[idx]
  if (!whole || length(nm) != length(idx) || anyNA(nm)) paste0("N", idx) else nm
}

# Stops when the slots that hold one entry per node ("nodes" when it names
# them, "parents", "categories") disagree with "numnodes" (`n`): the
# network is corrupted, and no column of the data could be matched to its
# nodes.
.hv_check_node_count <- function(network, n) {
  sizes <- c(nodes = length(network@nodes), parents = length(network@parents),
             categories = length(network@categories))
  off <- sizes != n & (sizes > 0L | n == 0L)
  if (any(off)) {
    held <- split(names(sizes)[off], sizes[off])
    stop(sprintf("'network' is corrupted: slot \"numnodes\" says %d %s, but %s", n,
                 .hv_noun(n, "node"),
                 paste(vapply(names(held), function(k)
                   sprintf("%s %s %s %s", .hv_noun(length(held[[k]]), "slot", "slots"),
                           paste0("\"", held[[k]], "\"", collapse = ", "),
                           .hv_noun(length(held[[k]]), "holds", "hold"),
                           .hv_count_of(as.integer(k), "entry", "entries")), character(1)),
                   collapse = " and ")), call. = FALSE)
  }
  invisible()
}

# Positions in `data` of the network's nodes: by name when `data` has
# column names, else by position.
.hv_node_columns <- function(network, data, arg = "data") {
  if (!(is.matrix(data) || is.data.frame(data)))
    stop(sprintf("'%s' must be a matrix or data frame with one column per node", arg),
         call. = FALSE)
  nodes <- .hv_node_names(network)
  columns <- colnames(data)
  if (!is.null(columns)) {
    idx <- match(nodes, columns)
    if (anyNA(idx))
      stop(sprintf("'%s' has no column for node%s %s", arg, if (sum(is.na(idx)) > 1) "s" else "",
                   paste(nodes[is.na(idx)], collapse = ", ")), call. = FALSE)
    .hv_check_used_names(columns, idx, arg)
    return(idx)
  }
  if (ncol(data) != length(nodes))
    stop(sprintf("'%s' has %d columns but the network has %d nodes; name the columns after the nodes or give one column per node",
                 arg, ncol(data), length(nodes)), call. = FALSE)
  seq_along(nodes)
}

# The module's samples matrix (one row per node) of the columns `idx`, made
# in one pass over the data (no subset, no as.matrix, no copy but the
# samples), which also reads where its values are: the attribute "facts"
# (.hv_sample_facts) that every later check and pass reads instead of
# is.na() of the whole matrix.  Infinite values are refused; missing values
# are kept for the caller to use or refuse (.hv_complete).
.hv_module_samples <- function(data, idx, arg = "data") {
  idx <- as.integer(idx)
  # the node columns' names and types, for the note on logical ones
  .hv_note_logical(data[0L, idx, drop = FALSE], arg)
  if (is.data.frame(data)) {
    ok <- vapply(idx, function(k) is.numeric(data[[k]]) || is.logical(data[[k]]), logical(1))
    if (!all(ok))
      stop(sprintf("'%s' must be numeric in the columns of the network's nodes", arg),
           call. = FALSE)
    data <- unclass(data)
  } else if (!(is.numeric(data) || is.logical(data))) {
    stop(sprintf("'%s' must be numeric", arg), call. = FALSE)
  }
  .hv_module_copy(data, idx, arg)
}

# The copy into the module's layout (on the threads, where its values are
# read and infinite values refused in the same pass) of the columns `idx`
# of `x`, a matrix or the list of a data frame's columns.
.hv_module_copy <- function(x, idx, arg) {
  tryCatch(.Call(hvModuleSamplesC, x, as.integer(idx), arg),
           error = function(e) stop(conditionMessage(e), call. = FALSE))
}

# Stops when the model's observations cannot be negative and some are, or
# when the model counts and some are not whole numbers.
.hv_check_sign <- function(samples, word, arg = "data") {
  facts <- .hv_model_row(word)
  if (facts$nonNegative && .hv_sample_facts(samples)$negative)
    stop(sprintf("'%s' must be non-negative for the %s model", arg, facts$title), call. = FALSE)
  .hv_check_counts(samples, word, arg)
}

# The observations (columns of `samples`) without a missing value: `what`
# either drops the others with a warning ("drop") or refuses them ("stop").
.hv_complete <- function(samples, what, arg = "data") {
  complete <- .hv_sample_facts(samples)$complete
  if (all(complete))
    return(samples)
  if (what == "stop")
    stop(sprintf("'%s' has missing values (NA) in %s; complete them first, for instance with hvPredict()",
                 arg, .hv_count_of(sum(!complete), "observation")), call. = FALSE)
  if (!any(complete))
    stop(sprintf("'%s' has no complete observation (every row has a missing value)", arg),
         call. = FALSE)
  warning(sprintf("dropped %s with missing values", .hv_count_of(sum(!complete), "observation")),
          call. = FALSE)
  samples[, complete, drop = FALSE]
}

hvSimulate <- function(network, n, model = NULL) {
  .hv_check_network(network)
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != round(n) ||
      n > .Machine$integer.max)
    stop("'n' must be a single non-negative whole number", call. = FALSE)
  if (.hv_is_general(network))
    return(.hv_general_simulate(network, n))
  word <- .hv_network_model(network, model)
  nodes <- .hv_node_names(network)
  if (n == 0)
    return(matrix(numeric(0), 0L, length(nodes), dimnames = list(NULL, nodes)))
  if (as.double(n) * length(nodes) > .Machine$integer.max)
    stop(sprintf("'n' is too large: %.0f observations of %d nodes are more than %d values",
                 n, length(nodes), .Machine$integer.max), call. = FALSE)
  values <- .Call(hvSampleC, network, word, as.integer(n))
  if (is.null(values))
    stop("'network' cannot be sampled: it lacks means, variances or probability tables",
         call. = FALSE)
  matrix(values, nrow = n, ncol = length(nodes), byrow = TRUE, dimnames = list(NULL, nodes))
}

hvPredict <- function(network, newdata, model = NULL, data) {
  data <- .hv_renamed(if (!missing(newdata)) newdata, if (!missing(data)) data, "newdata",
                      "data", "hvPredict", missing(newdata), missing(data))
  .hv_check_network(network)
  word <- .hv_network_model(network, model)
  idx <- .hv_node_columns(network, data, "newdata")
  samples <- .hv_check_sign(.hv_module_samples(data, idx, "newdata"), word, "newdata")
  filled <- .Call(hvPredictC, network, word, samples)
  filled <- matrix(filled, nrow = nrow(data), ncol = length(idx), byrow = TRUE)
  if (is.data.frame(data)) {
    for (k in seq_along(idx))
      data[[idx[k]]] <- filled[, k]
  } else {
    data[, idx] <- filled
  }
  data
}

hvRefit <- function(network, data, model = NULL) {
  .hv_check_network(network)
  word <- .hv_network_model(network, model)
  idx <- .hv_node_columns(network, data)
  samples <- .hv_complete(.hv_check_sign(.hv_module_samples(data, idx), word), "drop")
  # No observation would leave the tables as they were, not refitted.
  if (!ncol(samples))
    stop("'data' has no rows: a refit needs at least one complete observation", call. = FALSE)
  refit <- .Call(hvSetProbabilityC, network, word, samples)
  .hv_refit_likelihood(refit, word, samples)
}

# The refitted network's "likelihood" slot, which the module leaves at the
# old figure: the sum of its nodes' expected complete-data log-likelihoods
# on the refitting data, the figure a search stores; NA, with the reason
# as attribute "reason", when a node's cannot be computed.
.hv_refit_likelihood <- function(refit, word, samples) {
  values <- .Call(hvNodeLoglikC, refit, word, seq_len(nrow(samples)), samples, NULL)
  total <- sum(.hv_loglik_value(values))
  if (is.na(total)) {
    failed <- .hv_node_names(refit)[is.na(.hv_loglik_value(values))]
    total <- structure(NA_real_, reason = sprintf(
      "the log-likelihood of %s on the refitting data could not be computed",
      paste(failed, collapse = ", ")))
  }
  refit@likelihood <- total
  refit
}

hvNodeLoglik <- function(network, data, nodes = NULL, model = NULL) {
  .hv_check_network(network)
  word <- .hv_network_model(network, model)
  names <- .hv_node_names(network)
  if (is.null(nodes)) {
    which <- seq_along(names)
  } else if (is.character(nodes)) {
    which <- match(nodes, names)
    if (anyNA(which))
      stop(sprintf("'nodes' names no node of the network: %s",
                   paste(nodes[is.na(which)], collapse = ", ")), call. = FALSE)
  } else if (is.numeric(nodes) && !anyNA(nodes) && all(nodes == round(nodes)) &&
             all(nodes >= 1 & nodes <= length(names))) {
    which <- as.integer(nodes)
  } else {
    stop(sprintf("'nodes' must be node names or numbers in 1..%d", length(names)),
         call. = FALSE)
  }
  idx <- .hv_node_columns(network, data)
  samples <- .hv_complete(.hv_check_sign(.hv_module_samples(data, idx), word), "stop")
  # every node's density: a node's figure takes its parents' posteriors
  .hv_check_densities(network, word, seq_along(names))
  values <- .Call(hvNodeLoglikC, network, word, which, samples, NULL)
  values[values == .hv_loglik_missing] <- NA_real_
  names(values) <- names[which]
  values
}

# Node i's k category variances in a network with a variance per category
# (its "variances" slot), NA where the slot does not hold them.
.hv_category_variances <- function(net, i, k) {
  v <- if (.hasSlot(net, "variances") && length(net@variances) >= i) net@variances[[i]]
  if (!is.numeric(v) || length(v) != k) rep(NA_real_, k) else as.numeric(v)
}
