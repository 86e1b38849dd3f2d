# The words a user reads: the R names of the models, and the argument
# names that earlier versions used.

# R name ("gaussian", "poisson", "exponential") of a module model word.
.hv_model_name <- function(word) {
  names <- c(Gaus = "gaussian", Pois = "poisson", Exp = "exponential")
  hit <- names[word]
  if (length(word) != 1L || is.na(hit)) paste(word, collapse = "") else unname(hit)
}

# The same name as a title in running text ("Gaussian").
.hv_model_title <- function(word) {
  name <- .hv_model_name(word)
  if (name == "gaussian") "Gaussian" else if (name == "poisson") "Poisson" else name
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
