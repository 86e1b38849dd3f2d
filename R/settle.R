# Whether a search's EM settled: the search ends once the change of
# log-likelihood of the network it follows falls below stopDelta, or at
# emIterations.  Ending at the bound with the log-likelihood still moving
# by more than stopDelta is worth a warning: the networks are not those the
# search would settle on.

# How the searches of a result ended, from the "emStop" facts of the
# routine (one row per start: iterations, last change, 1 when at the
# bound): a list kept as the result's attribute "em".
.hv_em_facts <- function(stops, emIterations, stopDelta) {
  if (is.null(stops))
    return(NULL)
  stops <- matrix(stops, ncol = 3L)
  unsettled <- stops[, 3] == 1 & (is.na(stops[, 2]) | stops[, 2] > stopDelta)
  worst <- if (any(unsettled)) which(unsettled)[which.max(replace(stops[unsettled, 2],
                                                                  is.na(stops[unsettled, 2]),
                                                                  Inf))]
           else 1L
  list(iterations = as.integer(stops[, 1]), change = stops[, 2], emIterations = emIterations,
       stopDelta = stopDelta, settled = !any(unsettled), unsettled = sum(unsettled),
       starts = nrow(stops), worst = worst)
}

# The sentence that says how an unsettled search stopped, or NULL.
.hv_em_sentence <- function(em) {
  if (is.null(em) || isTRUE(em$settled))
    return(NULL)
  change <- em$change[em$worst]
  moving <- if (is.na(change))
    "still changing (the network it followed had no successor of its complexity)"
  else sprintf("still changing by %s in the last iteration", format(signif(change, 3)))
  which <- if (em$starts > 1L) sprintf(" (in %d of its %d starts)", em$unsettled, em$starts)
           else ""
  sprintf(paste0("the search's EM stopped at emIterations = %d iterations%s with its ",
                 "log-likelihood %s, more than stopDelta = %s; raise emIterations (for ",
                 "instance emIterations = %d) to let it settle"),
          em$emIterations, which, moving, format(em$stopDelta), 2L * em$emIterations)
}

# Warns (class "hvUnsettledWarning") when the search did not settle.
.hv_warn_unsettled <- function(em) {
  text <- .hv_em_sentence(em)
  if (!is.null(text))
    warning(warningCondition(text, class = "hvUnsettledWarning"))
  invisible()
}
