# Threads of the structure search.  Results never depend on the count.

hvThreads <- function(n = NULL) {
  if (is.null(n)) return(.Call(hvThreadsC, NULL))
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || n != round(n))
    stop("'n' must be a single positive whole number", call. = FALSE)
  invisible(.Call(hvThreadsC, n))
}
