# The module's threads.  Results never depend on the count.

hvThreads <- function(n = NULL) {
  if (is.null(n)) return(.Call(hvThreadsC, NULL))
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || n != round(n))
    stop("'n' must be a single positive whole number", call. = FALSE)
  invisible(.Call(hvThreadsC, n))
}

# The threads the module's policy gives a region of `work` (cluster states
# times observations, a few nanoseconds each) that may use at most `most`:
# one when the work does not pay for a second thread, never more than the
# cores other processes leave idle now (src/core/threads.h).  For R code
# that runs work of its own on threads (tasks of a backend, say).
.hv_region_threads <- function(work, most = hvThreads())
  .Call(hvRegionThreadsC, as.double(work), as.double(most))
