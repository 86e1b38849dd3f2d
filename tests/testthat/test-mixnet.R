# The sample cache announces itself only when asked to.
test_that("set_sample_cache prints the simulated sample count when verbose", {
  expect_output(n <- expect_balanced(hv_call("hv_test_mixnet_cache_message", 100L, 1L)),
                "^simulate sample cache 7000$")
  expect_identical(n, 7000L)
  expect_silent(n <- hv_call("hv_test_mixnet_cache_message", 100L, 0L))
  expect_identical(n, 7000L)
  # 64 nodes x 2 categories x 2 parents = 256: small, nothing drawn
  expect_silent(n <- hv_call("hv_test_mixnet_cache_message", 64L, 1L))
  expect_identical(n, 0L)
  expect_error(hv_call("hv_test_mixnet_cache_message", 0L, 1L), "'nodes' must be")
})

test_that("a standard sample count beyond 32 bits is reduced with a warning", {
  expect_identical(hv_call("hv_test_mixnet_standard_count", 2L, 2L), 7000L)
  expect_identical(hv_call("hv_test_mixnet_standard_count", 2L, 3L), 27000L)
  # 10^8 * 1000 samples cannot be counted in a signed 32-bit integer
  expect_warning(n <- hv_call("hv_test_mixnet_standard_count", 7L, 10L),
                 "reduced to 2147483647")
  expect_identical(n, .Machine$integer.max)
})
