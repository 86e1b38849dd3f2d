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
