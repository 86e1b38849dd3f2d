# The words a user reads: the R names of the models, and the argument
# names that earlier versions used.

# R name ("gaussian", "poisson", "exponential") and title ("Gaussian") of
# a model given by its R name or the module's word, from the model table;
# an unknown word as it is.  The title here starts a sentence or a heading,
# so it starts upper case ("Exponential mixture network ...").  The module's
# words stay inside: results and printouts carry the R name.
.hv_model_name <- function(word) .hv_model_fact(word, "name")
.hv_model_title <- function(word) {
  title <- .hv_model_fact(word, "title")
  paste0(toupper(substring(title, 1L, 1L)), substring(title, 2L))
}

.hv_model_fact <- function(word, fact) {
  known <- tryCatch(.hv_model_word(word), error = function(e) NA_character_)
  value <- if (!is.na(known)) .hv_model_row(known)[[fact]] else NA
  if (is.na(value)) paste(word, collapse = "") else value
}

# The value of a renamed argument: `new` unless only the old name was
# given, which still works with a deprecation warning.  Both given is an
# error.
.hv_renamed <- function(new, old, newName, oldName, fun, newMissing, oldMissing) {
  if (oldMissing)
    return(new)
  if (!newMissing)
    stop(sprintf("give '%s' only ('%s' is its old name)", newName, oldName), call. = FALSE)
  warning(sprintf("%s(): argument '%s' is deprecated; use '%s'", fun, oldName, newName),
          call. = FALSE)
  old
}

# A noun agreeing with a count ("1 observation", "2 observations");
# `plural` for the irregular ones ("category", "categories").
.hv_noun <- function(n, noun, plural = paste0(noun, "s")) if (n == 1) noun else plural
.hv_count_of <- function(n, noun, plural = paste0(noun, "s")) {
  sprintf("%s %s", format(n), .hv_noun(n, noun, plural))
}

# What the `variance` argument names for the model with word `word`
# ("node" or "category" for the Gaussian models), or NULL.  Results and
# summaries carry it beside the model's R name, which both Gaussian models
# share.
.hv_model_variance <- function(word) {
  by <- .hv_model_row(.hv_model_word(word))$varianceBy
  if (length(by) == 1L && !is.na(by)) by
}

# The module's word of the model a result or summary names by its R name
# and variance (results made before variances were named are shared).
.hv_named_word <- function(model, variance) .hv_model_word(model, variance = variance)

# The title of a result's or summary's model: "Mixed-column" for networks
# whose columns carry models of their own.
.hv_result_title <- function(model, variance) {
  if (identical(model, .hv_general_word)) "Mixed-column"
  else .hv_model_title(.hv_named_word(model, variance))
}

# The model a search result's networks were searched under, as the module's
# word: its model's R name with its variance.  Every path that fits, mends
# or scores the networks of a result takes the model from here (the R name
# alone is shared by both Gaussian models, and fitting under the other one
# gives the networks figures of a model they are not).
.hv_result_model <- function(object)
  .hv_named_word(attr(object, "model"), attr(object, "variance"))
