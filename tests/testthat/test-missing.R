# Searches on data with missing values: every row is used and counted.

test_that("a search on airquality uses all 153 rows, however its structures were proposed", {
  x <- as.matrix(airquality)
  for (rounds in c(0L, 3L)) {
    old <- options(halvik.fillRounds = rounds)
    set.seed(4)
    res <- suppressWarnings(hvSearch(airquality, 2L, emIterations = 10L, progress = FALSE),
                            classes = "hvUnsettledWarning")
    options(old)
    expect_identical(nobs(res), 153L)
    expect_identical(unname(attr(res, "data")), unname(x))
    best <- summary(res, criterion = "BIC")$best
    expect_equal(BIC(logLik(res[[best]], airquality)), summary(res)$table$BIC[best],
                 tolerance = 1e-12)
    # logLik of the result is its chosen network's on every row
    expect_identical(attr(logLik(res), "nobs"), 153L)
    how <- attr(res, "proposal")
    if (rounds == 0L) {
      expect_identical(how$method, "complete")
      expect_identical(attr(res, "searchRows"), 111L)
      expect_equal(summary(res)$table$score,
                   summary(res)$table$loglik - summary(res)$table$complexity * log(111) / 2)
    } else {
      expect_identical(how$method, "filled")
      expect_true(how$rounds >= 1L && how$rounds <= 3L)
      expect_identical(attr(res, "searchRows"), 153L)
    }
  }
})

test_that("with few complete rows the first structures come from the columns' means", {
  set.seed(5)
  x <- two_node_data(40L)
  x[seq(1, 40, by = 2), 1] <- NA
  x[seq(2, 40, by = 2)[-1], 2] <- NA
  # one complete row of 40
  res <- suppressWarnings(hvSearch(x, maxParents = 1L, emIterations = 4L, progress = FALSE))
  expect_identical(nobs(res), 40L)
  expect_identical(attr(res, "proposal")$method, "filled")
  old <- options(halvik.fillRounds = 0L)
  on.exit(options(old))
  means <- suppressWarnings(hvSearch(x, maxParents = 1L, emIterations = 4L, progress = FALSE))
  expect_identical(attr(means, "proposal")$method, "means")
  expect_output(print(means), "completed by its columns' means")
})
