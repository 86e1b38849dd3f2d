# Internal helpers shared by the user-facing functions.

# The module's model word for a model given by its R name ("gaussian",
# "poisson", "exponential", any case, unambiguous prefixes allowed) or by the
# module's own word ("Gaus", "Pois", "Exp").
.hv_model_word <- function(model, arg = "model") {
  if (!is.character(model) || length(model) != 1L || is.na(model))
    stop(sprintf("'%s' must be one of \"gaussian\", \"poisson\" or \"exponential\"", arg),
         call. = FALSE)
  words <- c(gaussian = "Gaus", poisson = "Pois", exponential = "Exp")
  if (model %in% words)
    return(model)
  hit <- pmatch(tolower(model), names(words))
  if (is.na(hit))
    stop(sprintf("'%s' must be one of \"gaussian\", \"poisson\" or \"exponential\", not \"%s\"",
                 arg, model), call. = FALSE)
  unname(words[hit])
}

# Stops unless `network` is a network object the module can read.
.hv_check_network <- function(network, arg = "network") {
  if (!(is(network, "hvNetwork") || is(network, "kovNetwork")))
    stop(sprintf("'%s' must be an hvNetwork or kovNetwork object", arg), call. = FALSE)
  invisible(network)
}
