# Internal helpers shared by the user-facing functions.

# The models the module knows, one row per model, as its model table gives
# them: "name" (what users write), "title" (what printed text says), "word"
# (the module's word), "varianceBy" (what the `variance` argument names for
# a Gaussian model: "node" or "category"; NA for the others),
# "nodeParameters" (parameters per node besides the category parameters),
# "categoryParameters" (per category: 1, the mean, or 2 with a variance per
# category), "variance" (one variance per node), "nonNegative"
# (observations must not be negative).  Read once, when the package loads.
.hv_models <- function() .hv_native$models

# The row of the model with module word `word`, as a list.
.hv_model_row <- function(word) {
  models <- .hv_models()
  as.list(models[match(word, models$word), ])
}

# The module's model word for a model given by its R name ("gaussian",
# "poisson", "exponential", any case, unambiguous prefixes allowed) or by the
# module's own word ("Gaus", "Pois", "Exp", "Vgaus").  A Gaussian model
# takes `variance`: "node" (one variance per node, shared by its
# categories; the default) or "category" (a variance per category).
.hv_model_word <- function(model, arg = "model", variance = NULL) {
  models <- .hv_models()
  names <- unique(models$name)
  quoted <- sprintf("\"%s\"", names)
  choices <- paste(paste(quoted[-length(quoted)], collapse = ", "), "or", quoted[length(quoted)])
  if (!is.character(model) || length(model) != 1L || is.na(model))
    stop(sprintf("'%s' must be one of %s", arg, choices), call. = FALSE)
  if (model %in% models$word && is.null(variance))
    return(model)
  name <- if (model %in% models$word) models$name[match(model, models$word)] else
    names[pmatch(tolower(model), names)]
  if (is.na(name))
    stop(sprintf("'%s' must be one of %s, not \"%s\"", arg, choices, model), call. = FALSE)
  rows <- models[models$name == name, , drop = FALSE]
  if (nrow(rows) == 1L && is.na(rows$varianceBy)) {
    if (!is.null(variance))
      stop(sprintf("'variance' applies to the Gaussian model only, not the %s model",
                   rows$title), call. = FALSE)
    return(rows$word)
  }
  ways <- rows$varianceBy
  if (is.null(variance))
    variance <- ways[1L]
  if (!is.character(variance) || length(variance) != 1L || is.na(variance) ||
      is.na(hit <- pmatch(tolower(variance), ways)))
    stop(sprintf("'variance' must be %s for the %s model",
                 paste(sprintf("\"%s\"", ways), collapse = " or "), rows$title[1L]),
         call. = FALSE)
  rows$word[hit]
}

# Complexity of the parentless network whose `numNodes` nodes all have
# `maxCategories` categories: the smallest complexity the search keeps.
.hv_complexity_floor <- function(numNodes, maxCategories, word) {
  row <- .hv_model_row(word)
  ((row$categoryParameters + 1) * maxCategories - 1 + row$nodeParameters) * numNodes
}

# Stops unless `network` is a network object the module can read.
# Its "objectName" says how the module reads the tables; any other name
# would leave the network without tables.
.hv_check_network <- function(network, arg = "network") {
  if (!(is(network, "hvNetwork") || is(network, "kovNetwork")))
    stop(.hv_not_network(network, arg), call. = FALSE)
  names <- c("hvNetwork", "kovNetwork", "kovNetworkC")
  if (length(network@objectName) != 1L || !(network@objectName %in% names))
    stop(sprintf("'%s' slot \"objectName\" must be \"%s\": it tells how the tables are read",
                 arg, paste(names, collapse = "\", \"")), call. = FALSE)
  invisible(network)
}

# The error for an object that is not a network, pointing a search result
# to its chosen network.
.hv_not_network <- function(x, arg) {
  sprintf("'%s' must be an hvNetwork or kovNetwork object%s", arg,
          if (inherits(x, "hvSearchResult"))
            sprintf(" (it is a search result: hvBest(%s) gives its chosen network)", arg)
          else "")
}

# Logical columns are taken as 0 (FALSE) and 1 (TRUE), with a message
# naming them.
.hv_note_logical <- function(data, arg = "data") {
  cols <- if (is.data.frame(data)) names(data)[vapply(data, is.logical, logical(1))]
          else if (is.logical(data) && is.null(colnames(data))) paste0("V", seq_len(ncol(data)))
          else if (is.logical(data)) colnames(data)
  if (length(cols))
    message(sprintf("'%s': logical %s %s taken as 0 (FALSE) and 1 (TRUE)", arg,
                    .hv_noun(length(cols), "column"), paste(cols, collapse = ", ")))
  invisible(data)
}

# One of `choices` by unambiguous prefix, as match.arg, the whole vector of
# `choices` (the default of a formal) standing for the first; an error
# naming `arg` otherwise (match.arg's names neither).
.hv_one_of <- function(value, choices, arg) {
  if (identical(value, choices))
    return(choices[1L])
  hit <- if (is.character(value) && length(value) == 1L && !is.na(value)) pmatch(value, choices)
         else NA_integer_
  if (is.na(hit))
    stop(sprintf("'%s' must be %s or \"%s\"", arg,
                 paste(sprintf("\"%s\"", choices[-length(choices)]), collapse = ", "),
                 choices[length(choices)]), call. = FALSE)
  choices[hit]
}

# An error naming the arguments a method's `...` took that it has no use
# for (a logLik(net, newdata = x) would otherwise score the network's own
# data); `named` says where such arguments belong.
.hv_unused_dots <- function(dots, who, named = NULL) {
  if (!length(dots))
    return(invisible())
  nm <- names(dots)
  shown <- if (is.null(nm)) rep("", length(dots)) else nm
  shown[!nzchar(shown)] <- "an unnamed value"
  stop(sprintf("unused %s for %s: %s%s", .hv_noun(length(dots), "argument"), who,
               paste(shown, collapse = ", "), if (is.null(named)) "" else paste0("; ", named)),
       call. = FALSE)
}

# Every combination of categories of nodes with `cats` categories: one row
# each, the first node slowest (the order of a table's parent rows).
.hv_combinations <- function(cats) {
  code <- seq_len(prod(cats)) - 1L
  out <- matrix(0L, length(code), length(cats))
  for (i in rev(seq_along(cats))) {
    out[, i] <- code %% cats[i] + 1L
    code <- code %/% cats[i]
  }
  out
}

# `value` checked as a single TRUE or FALSE, else an error naming `arg`.
.hv_flag_arg <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be TRUE or FALSE", arg), call. = FALSE)
  value
}

# Data or a network whose columns carry models of their own take neither
# `model` (one model for every node) nor `prior` (on the Gaussian means
# and variances of one model): an error naming the one given.
.hv_own_models <- function(model = NULL, prior = NULL) {
  if (!is.null(model))
    stop("'model' names one model for every node; this network's columns carry models of their own",
         call. = FALSE)
  if (!is.null(prior))
    stop("'prior' is a prior on Gaussian means and variances for data of one model; columns of several models are fitted without one",
         call. = FALSE)
}
