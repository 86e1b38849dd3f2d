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

test_that("by default the EM runs until its relative change falls below stopDelta", {
  x <- as.matrix(iris[, 1:4])
  run <- function(...) {
    set.seed(4)
    hvSearch(x, 3L, maxParents = 2L, progress = FALSE, refine = FALSE, ...)
  }
  expect_no_warning(res <- run())
  em <- attr(res, "em")
  expect_true(em$settled)
  expect_true(em$relative)
  expect_identical(em$cycle, 0L)
  expect_false(any(grepl("cycle", capture.output(print(res)))))
  k <- em$iterations
  expect_gt(k, 2L)
  expect_lt(em$change, 1e-5)
  # the stop only decides where the search ends: k iterations under the
  # absolute rule find the same networks, and the absolute change they
  # report is the relative one times the magnitude of the log-likelihood
  # of a network the search returned (the successor of the one it followed)
  same <- quiet_unsettled(run(emIterations = k, stopDelta = 0))
  expect_identical(lapply(same, slot, "parents"), lapply(res, slot, "parents"))
  expect_identical(lapply(same, slot, "betas"), lapply(res, slot, "betas"))
  magnitude <- attr(same, "em")$change / em$change
  liks <- abs(vapply(res, function(net) net@likelihood, numeric(1)))
  expect_lt(min(abs(liks - magnitude) / liks), 1e-9)
  # one iteration fewer still moved by more than the default tolerance
  # relative to every network's log-likelihood magnitude at that point
  before <- quiet_unsettled(run(emIterations = k - 1L, stopDelta = 0))
  expect_gt(attr(before, "em")$change / max(liks), 1e-5)
  # a given emIterations keeps the absolute rule of the search routine
  given <- quiet_unsettled(run(emIterations = 30L))
  set.seed(4)
  raw <- search_call(t(unname(x)), NodeCategories = rep(3L, 4L), MaxParents = 2L,
                     MaxComplexity = halvik:::.hv_largest_complexity(rep(3L, 4L), 1:4, 2L, "Gaus"),
                     EmIterations = 30L, StopDelta = 0.01)
  expect_identical(lapply(given, slot, "betas"), lapply(raw, slot, "betas"))
})

test_that("a default search that reaches the cap still warns, with advice that fits the rule", {
  set.seed(9)
  msg <- tryCatch(hvSearch(as.matrix(faithful), 3L, maxParents = 1L, stopDelta = 0,
                           progress = FALSE, refine = FALSE),
                  hvUnsettledWarning = conditionMessage)
  expect_match(msg, sprintf("stopped at emIterations = %d iterations", halvik:::.hv_settle_cap))
  expect_match(msg, "of its magnitude")
  expect_match(msg, sprintf("emIterations = %d; stopDelta then bounds the change itself",
                            2L * halvik:::.hv_settle_cap))
})

test_that("a default search whose followed networks go round a cycle settles on it", {
  # On these resamples of iris the network followed goes round structures
  # that hand the choice on to one another (every 2nd and every 6th
  # iteration): the change of the one followed stays near 1e-3 of its
  # magnitude for ever, and more iterations only go round the cycle.
  cases <- list(list(seed = 1, resample = 20L, period = 2L),
                list(seed = 9, resample = 18L, period = 6L))
  for (case in cases) {
    set.seed(case$seed)
    rows <- lapply(seq_len(case$resample), function(r) sample.int(150L, 150L, replace = TRUE))
    x <- as.matrix(iris[rows[[case$resample]], 1:4])
    run <- function(...) hvSearch(x, 2L, progress = FALSE, refine = FALSE, climb = FALSE, ...)
    expect_no_warning(res <- run())
    em <- attr(res, "em")
    expect_true(em$settled)
    k <- em$iterations
    expect_lt(k, halvik:::.hv_settle_cap)
    # the result says so, with the period the round trip below confirms
    expect_identical(em$cycle, case$period)
    printed <- gsub("\\s+", " ", paste(capture.output(print(res)), collapse = " "))
    expect_match(printed, sprintf("settled on a cycle between structures: the networks it followed came round every %d iterations.*at iteration %d\\)",
                                  case$period, k))
    # the absolute rule with no stop (which knows no cycles) ends at k with
    # the same networks; a cycle on it gives them again within the default
    # tolerance, and one iteration on moves by more
    at <- function(n) suppressWarnings(run(emIterations = n, stopDelta = 0))
    same <- at(k)
    expect_identical(lapply(same, slot, "parents"), lapply(res, slot, "parents"))
    expect_identical(lapply(same, slot, "betas"), lapply(res, slot, "betas"))
    liks <- function(r) vapply(r, function(net) net@likelihood[1], 0)
    round_trip <- at(k + case$period)
    expect_identical(lapply(round_trip, slot, "parents"), lapply(same, slot, "parents"))
    expect_lt(max(abs(liks(round_trip) - liks(same)) / abs(liks(same))), 1e-5)
    one <- at(k + 1L)
    expect_gt(attr(one, "em")$change / max(abs(liks(one))), 1e-5)
  }
})
