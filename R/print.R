# How a network reads on the console: the model by its R name, every
# node's parents by name, its means (and variance) and its table, with the
# parents' categories in columns headed by the parents' names.

.hvq_structure <- function(network) {
  n <- length(network@nodes)
  idx <- seq_len(n)
  parents <- vapply(idx, function(i) {
    p <- network@parents[[i]]
    if (length(p) == 0L) "" else paste(.hvq_node_names(network, p), collapse = ", ")
  }, character(1))
  data.frame(node = .hvq_node_names(network, idx), categories = .hvq_category_counts(network, idx),
             parents = parents, stringsAsFactors = FALSE)
}

# Node i's table as a data frame: one row per configuration of its parents
# (first parent slowest, as the table is stored), one column per parent
# holding that parent's category, then one column per own category.
.hv_node_table <- function(net, i) {
  nodes <- .hv_node_names(net)
  parents <- as.integer(net@parents[i][[1]])
  own <- .hvq_labels(net, i)
  values <- unlist(net@probabilities[i][[1]])
  labels <- lapply(parents, function(p) .hvq_labels(net, p))
  rows <- prod(lengths(labels))
  if (!is.numeric(values) || length(own) == 0L || length(values) != rows * length(own))
    stop(sprintf("the table of %s does not match its categories", nodes[i]), call. = FALSE)
  probs <- matrix(values, nrow = rows, byrow = TRUE, dimnames = list(NULL, own))
  if (!length(parents))
    return(as.data.frame(probs, optional = TRUE))
  # expand.grid varies its first column fastest: give it the last parent
  grid <- expand.grid(rev(labels), KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
  grid <- grid[rev(seq_along(labels))]
  names(grid) <- nodes[parents]
  cbind(grid, as.data.frame(probs, optional = TRUE))
}

.hv_format_number <- function(x) {
  if (is.na(x)) "NA" else format(signif(x, 6))
}

# The heading of a network: model, size, complexity and log-likelihood,
# with the reason when that figure is missing or not to be trusted.
.hv_heading <- function(net) {
  word <- .hv_network_model(net, NULL)
  cat(sprintf("%s mixture network: %d node%s, complexity %d\n", .hv_model_title(word),
              length(net@nodes), if (length(net@nodes) == 1L) "" else "s",
              as.integer(net@complexity[1])))
  ll <- .hv_loglik_value(net@likelihood[1])
  reason <- .hv_loglik_reason(net)
  cat(sprintf("log-likelihood %s%s\n", .hv_format_number(ll),
              if (is.null(reason)) "" else
                sprintf(" (%s: %s)", if (is.na(ll)) "missing" else "not to be trusted", reason)))
}

# Probabilities print with 4 decimals, so that 1e-60 reads as 0.0000.
.hv_show_node <- function(net, i, digits) {
  nodes <- .hv_node_names(net)
  parents <- as.integer(net@parents[i][[1]])
  own <- .hvq_labels(net, i)
  cat(sprintf("\n%s: %d categor%s, %s\n", nodes[i], length(own),
              if (length(own) == 1L) "y" else "ies",
              if (length(parents)) paste("parents", paste(nodes[parents], collapse = ", "))
              else "no parents"))
  means <- net@betas[i][[1]]
  if (is.numeric(means) && length(means) == length(own)) {
    m <- matrix(means, nrow = 1L, dimnames = list("  mean", own))
    print(m, digits = digits)
  }
  if (.hv_network_model(net, NULL) == "Gaus" && length(net@sigmas) >= i)
    cat(sprintf("  variance %s\n", format(net@sigmas[i], digits = digits)))
  cat(sprintf("  P(%s%s):\n", nodes[i],
              if (length(parents)) paste0(" | ", paste(nodes[parents], collapse = ", ")) else ""))
  tab <- .hv_node_table(net, i)
  own <- seq_along(tab) > length(parents)
  tab[own] <- lapply(tab[own], function(p) formatC(p, format = "f", digits = 4))
  text <- utils::capture.output(print(tab, row.names = FALSE))
  cat(paste0("  ", text), sep = "\n")
}

setMethod("show", "hvNetwork", function(object) {
  .hv_heading(object)
  digits <- max(3L, getOption("digits") - 3L)
  # Printing must not fail on a malformed object: say why instead.
  for (i in seq_along(object@nodes)) {
    shown <- tryCatch(.hv_show_node(object, i, digits), error = function(e) e)
    if (inherits(shown, "error"))
      cat("  (cannot be rendered:", conditionMessage(shown), ")\n")
  }
  invisible(object)
})

setMethod("summary", "hvNetwork", function(object, ...) {
  structure(list(model = object@model, numnodes = length(object@nodes),
                 complexity = object@complexity,
                 likelihood = .hv_loglik_value(object@likelihood[1]),
                 reason = .hv_loglik_reason(object),
                 structure = .hvq_structure(object),
                 parameters = .hv_coef(object), tables = hvTables(object)),
            class = "summary.hvNetwork")
})

print.summary.hvNetwork <- function(x, ...) {
  cat(sprintf("%s mixture network: %d nodes, complexity %d, log-likelihood %s%s\n",
              .hv_model_title(x$model), x$numnodes, as.integer(x$complexity[1]),
              .hv_format_number(x$likelihood),
              if (is.null(x$reason)) "" else sprintf(" (%s)", x$reason)))
  if (x$numnodes > 0L) {
    cat("\nStructure:\n")
    print(x$structure, row.names = FALSE)
    cat("\nCategories (marginal probability and parameters):\n")
    print(x$parameters, row.names = FALSE, digits = max(3L, getOption("digits") - 3L))
  }
  invisible(x)
}
