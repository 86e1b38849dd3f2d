# One vocabulary: newdata for data to predict on (data for data to fit or
# score), nodes, numCategories; the old argument names still work, with a
# deprecation warning.

test_that("old argument names work with a deprecation warning", {
  net <- hv_net3()
  set.seed(8)
  x <- hvSimulate(net, 20)
  miss <- x
  miss[2, 2] <- NA
  small <- two_node_data(60L)
  cases <- list(
    list(quote(hvPredict(net, data = miss)), quote(hvPredict(net, newdata = miss)), "'data'"),
    list(quote(hvSearch(small, categories = 3L, maxParents = 0L, emIterations = 2L)),
         quote(hvSearch(small, numCategories = 3L, maxParents = 0L, emIterations = 2L)),
         "'categories'"))
  for (case in cases) {
    expect_warning(old <- eval(case[[1]]), paste(case[[3]], "is deprecated"))
    expect_identical(old, eval(case[[2]]))
  }
  expect_error(hvPredict(net, newdata = miss, data = miss), "give 'newdata' only")
  expect_error(hvSearch(small, numCategories = 2L, categories = 2L), "give 'numCategories' only")
})
