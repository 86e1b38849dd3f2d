# Runs `expr` with the search's warning that its EM had not settled at
# emIterations muffled, for tests about other things on small searches:
# the warning of class "hvUnsettledWarning", or its text as a search over
# several counts of categories passes it on.  Every other warning passes
# through.
quiet_unsettled <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (inherits(w, "hvUnsettledWarning") ||
        grepl("the search's EM stopped at emIterations = ", conditionMessage(w), fixed = TRUE))
      invokeRestart("muffleWarning")
  })
}
