# Runs `expr` with the search's warning that its EM had not settled at
# emIterations muffled, for tests about other things on small searches
# (class "hvUnsettledWarning"); every other warning passes through.
quiet_unsettled <- function(expr) {
  withCallingHandlers(expr, hvUnsettledWarning = function(w) invokeRestart("muffleWarning"))
}
