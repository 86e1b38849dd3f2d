# Requests whose size the caller chooses pass the allocator's question
# before memory is taken; a session without a user to ask refuses them.

test_that("a huge sample is refused at once in a non-interactive session", {
  skip_if(interactive())
  net <- hv_root(0, 1, 1)
  # Refused before anything is allocated or drawn.
  err <- expect_balanced(hvSimulate(net, .Machine$integer.max))
  expect_s3_class(err, "error")
  bytes <- format(8 * .Machine$integer.max, scientific = FALSE)
  expect_match(conditionMessage(err),
               sprintf("Process stopped by user: a request of %s bytes", bytes), fixed = TRUE)
  expect_match(conditionMessage(err), sprintf("hvMemoryThreshold(%s)", bytes), fixed = TRUE)
  # More values than a 32-bit count holds are refused before the module runs.
  expect_error(hvSimulate(hv_net3(), .Machine$integer.max),
               "'n' is too large: 2147483647 observations of 3 nodes", fixed = TRUE)
  # The same refusal guards the copy that prediction fills.
  old <- hvMemoryThreshold(100)
  on.exit(hvMemoryThreshold(old))
  expect_error(hvPredict(net, matrix(c(1, NA), 20, 1)), "a request of 160 bytes", fixed = TRUE)
  expect_identical(dim(hvPredict(net, matrix(1, 2, 1))), c(2L, 1L))
})

test_that("the threshold can be read, set and turned off", {
  old <- hvMemoryThreshold()
  on.exit(hvMemoryThreshold(old))
  expect_identical(old, 4e9)
  expect_identical(hvMemoryThreshold(1e3), old)
  expect_identical(hvMemoryThreshold(), 1e3)
  hvMemoryThreshold(Inf)
  expect_identical(hvMemoryThreshold(), Inf)
  for (bad in list(-1, NA, "a", c(1, 2)))
    expect_error(hvMemoryThreshold(bad), "'bytes' must be a single non-negative number")
})
