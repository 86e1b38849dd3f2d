# The bytes a call may hold before the module asks for more memory.

hvMemoryThreshold <- function(bytes) {
  if (missing(bytes))
    return(.Call(hvMemoryThresholdC, NULL))
  if (!is.numeric(bytes) || length(bytes) != 1L || is.na(bytes) || bytes < 0)
    stop("'bytes' must be a single non-negative number (Inf turns the question off)",
         call. = FALSE)
  invisible(.Call(hvMemoryThresholdC, as.double(bytes)))
}
