# The search says when its EM stopped at emIterations before settling.

test_that("a search that stops at emIterations still moving warns with the last change", {
  x <- as.matrix(faithful)
  run <- function(...) {
    set.seed(9)
    hvSearch(x, 3L, maxParents = 1L, emIterations = 6L, progress = FALSE, ...)
  }
  msg <- tryCatch(run(), hvUnsettledWarning = conditionMessage)
  expect_match(msg, "stopped at emIterations = 6 iterations")
  expect_match(msg, "raise emIterations \\(for instance emIterations = 12\\)")
  res <- suppressWarnings(run())
  em <- attr(res, "em")
  expect_false(em$settled)
  expect_identical(em$iterations, 6L)
  # the change reported is the stop rule's own: a stopDelta just above it
  # ends the same search at the same iteration without a warning, one
  # just below it does not
  expect_no_warning(above <- run(stopDelta = em$change * 1.001))
  expect_true(attr(above, "em")$settled)
  expect_identical(attr(above, "em")$iterations, 6L)
  expect_identical(lapply(above, slot, "parents"), lapply(res, slot, "parents"))
  expect_warning(run(stopDelta = em$change * 0.999), class = "hvUnsettledWarning")
  expect_output(print(res), "stopped at emIterations = 6")
  # a search that settles says nothing
  expect_no_warning(settled <- run(stopDelta = 1e6))
  expect_true(attr(settled, "em")$settled)
  expect_identical(attr(settled, "em")$iterations, 3L)
  expect_false(any(grepl("emIterations", capture.output(print(settled)))))
  # restarts: how many starts did not settle
  set.seed(9)
  expect_warning(hvSearch(x, 3L, maxParents = 1L, emIterations = 6L, starts = 2L,
                          progress = FALSE), "in 2 of its 2 starts")
})
