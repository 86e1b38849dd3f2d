#' Run the package's demonstration
#'
#' Lists the compiled routines of the package.
#'
#' @return The names of the registered routines, invisibly.
#' @export
hvDemo <- function() {
  routines <- getDLLRegisteredRoutines("halvik")$.Call
  cat("halvik routines:", vapply(routines, function(r) r$name, ""), sep = "\n  ")
  invisible(names(routines))
}
