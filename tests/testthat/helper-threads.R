# HALVIK_TEST_THREADS runs the whole suite with that many search threads
# (the suite must pass with 1 and with 4); unset, the default count is used.
local({
  count <- Sys.getenv("HALVIK_TEST_THREADS")
  if (nzchar(count)) hvThreads(as.integer(count))
})
