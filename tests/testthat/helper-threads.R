# HALVIK_TEST_THREADS runs the whole suite with that many threads, every
# parallel region on all of them whatever its work or the machine's load
# (the suite must pass with 1 and with 4); unset, the default count and the
# module's policy are used.
local({
  count <- Sys.getenv("HALVIK_TEST_THREADS")
  if (nzchar(count)) {
    hvThreads(as.integer(count))
    hv_call("hv_test_always_threads", TRUE)
  }
})

# `expr` evaluated on `count` threads with every parallel region on all of
# them: the small fixtures of the tests would otherwise run on one thread,
# which the module's policy chooses for work that does not pay for more.
on_threads <- function(count, expr) {
  old <- hvThreads(count)
  always <- hv_call("hv_test_always_threads", TRUE)
  on.exit({
    hvThreads(old)
    hv_call("hv_test_always_threads", always)
  })
  expr
}
