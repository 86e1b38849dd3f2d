#' Network objects
#'
#' A mixture network travels between R and the compiled module as an S4
#' object.  `hvNetwork` holds the whole network: structure, conditional
#' probability tables of the hidden categories, and per-category parameters
#' of the observations ("betas": means; "sigmas": Gaussian variances, one
#' per node; "variances": only in networks of the Gaussian model with a
#' variance per category, one numeric vector per node with a variance per
#' category, while "sigmas" holds zeros).  A network whose columns carry
#' models of their own has "model" "mixed", its description in "columns"
#' (one row per node: model, variance, mean, levels) and each node's
#' parameters in "columnParameters"; "shares" says, per node, which parent's
#' hidden category it shares (its table the identity on it), 0 for none.
#' `kovNetwork` holds only the categorical part; `kovNetworkC` is read-only
#' input whose "probabilities" are flat vectors instead of nested lists.
#'
#' Nodes and categories are numbered from 1.  Element i of "parents" is
#' NULL for a root, else an integer vector of parent numbers; element i of
#' "categories" holds one label per category; element i of "probabilities"
#' is a nested list with one level per parent (first parent outermost) whose
#' leaves are the node's category distributions.
#'
#' @name hvNetwork-class
#' @aliases hvNetwork kovNetwork-class kovNetwork kovNetworkC-class kovNetworkC
#' @keywords classes
NULL

setClass("hvNetwork", slots = c(
    objectName = "character", model = "character", numnodes = "integer",
    nodes = "character", meta = "character", maxParents = "integer",
    parents = "list", maxCategories = "integer", categories = "list",
    probabilities = "list", complexity = "integer", likelihood = "numeric",
    betas = "list", sigmas = "numeric", variances = "list", columns = "ANY",
    columnParameters = "list", shares = "integer"),
  prototype = prototype(objectName = "hvNetwork", model = "Gaus", numnodes = 0L,
    meta = "hvNetwork object", maxParents = 0L, maxCategories = 0L,
    complexity = 0L, likelihood = 0))

setClass("kovNetwork", slots = c(
    objectName = "character", numnodes = "integer", nodes = "character",
    color = "character", meta = "character", maxParents = "integer",
    parents = "list", maxCategories = "integer", categories = "list",
    probabilities = "list", complexity = "integer", likelihood = "numeric",
    betas = "list", sigmas = "numeric"),
  prototype = prototype(objectName = "kovNetwork", numnodes = 0L, meta = "kovNetwork object",
    maxParents = 0L, maxCategories = 0L, complexity = 0L, likelihood = 0))

setClass("kovNetworkC", contains = "kovNetwork",
  prototype = prototype(objectName = "kovNetworkC", meta = "kovNetworkC object"))

# How a network prints and summarises itself; the pieces are in R/print.R.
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
  general <- .hv_is_general(object)
  word <- if (general) .hv_general_word else .hv_network_model(object, NULL)
  structure(list(model = if (general) word else .hv_model_name(word),
                 variance = if (!general) .hv_model_variance(word),
                 numnodes = length(object@nodes),
                 complexity = object@complexity,
                 likelihood = .hv_loglik_value(object@likelihood[1]),
                 reason = .hv_loglik_reason(object),
                 structure = .hv_structure_table(object),
                 parameters = .hv_coef(object), tables = hvTables(object)),
            class = "summary.hvNetwork")
})

print.summary.hvNetwork <- function(x, ...) {
  cat(sprintf("%s mixture network: %s, complexity %d, log-likelihood %s%s\n",
              .hv_result_title(x$model, x$variance),
              .hv_count_of(x$numnodes, "node"),
              as.integer(x$complexity[1]),
              .hv_format_number(x$likelihood),
              if (is.null(x$reason)) "" else sprintf(" (%s)", x$reason)))
  if (x$numnodes > 0L) {
    cat("\nStructure:\n")
    print(x$structure, row.names = FALSE)
    cat("\nCategories (marginal probability and parameters):\n")
    par <- x$parameters
    # each mean and variance to its own 4 digits: a column of values far
    # apart in size would otherwise print all in powers of ten
    own <- intersect(c("mean", "variance"), names(par))
    par[own] <- lapply(par[own], .hv_format_values)
    print(par, row.names = FALSE, digits = max(3L, getOption("digits") - 3L), right = TRUE)
  }
  invisible(x)
}
