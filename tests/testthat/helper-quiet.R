# Runs `expr` with the search's warning that its EM had not settled at
# emIterations (class "hvUnsettledWarning") muffled, for tests about other
# things on searches cut short to stay quick; every other warning passes
# through.
quiet_unsettled <- function(expr) {
  withCallingHandlers(expr, hvUnsettledWarning = function(w) invokeRestart("muffleWarning"))
}
