# Exact inference is planned before it runs: a network whose junction tree
# holds more cluster states than options(halvik.exactBudget) is refused by
# the direct calls and left without observed figures (and without a refit)
# in a search result, with one warning; within the budget the figures are
# the enumerated ones.

test_that("a network above the budget is refused by every exact call, and within it logLik is the enumeration's", {
  net <- em_net("Gaus", seed = 11)
  x <- em_data(em_net("Gaus", seed = 12), n = 60, missing = 0.1, seed = 13)
  old <- options(halvik.exactBudget = 1)
  on.exit(options(old), add = TRUE)
  calls <- list(logLik = function() logLik(net, x),
                predict = function() predict(net, x),
                hvPosterior = function() hvPosterior(net, x),
                hvFit = function() hvFit(net, x))
  for (who in names(calls))
    expect_error(calls[[who]](), paste0("^", who, ": exact inference on this network would fill .*",
                                         "options\\(halvik.exactBudget\\).*raise the budget"),
                 info = who)
  options(halvik.exactBudget = Inf)
  ref <- em_expect(em_state(net), x, "Gaus")$loglik
  expect_lt(abs(as.numeric(logLik(net, x)) - ref), 1e-8)
  expect_error(with_options(list(halvik.exactBudget = -1), logLik(net, x)),
               "options\\(halvik.exactBudget\\) must be a single positive number")
})

test_that("a search leaves the networks above the budget without figures or refit, warns once, and chooses among the rest", {
  x <- em_data(em_net("Gaus", seed = 21, cats = c(2L, 2L, 2L, 2L)), n = 150, missing = 0, seed = 22)
  run <- function(budget, refine) {
    warned <- character(0)
    res <- with_options(list(halvik.exactBudget = budget), withCallingHandlers(
      hvSearch(x, 2L, maxParents = 2L, emIterations = 6L, refine = refine, progress = FALSE),
      warning = function(w) {
        warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      }))
    list(res = res, warned = grep("exact inference was not run", warned, value = TRUE))
  }
  free <- run(Inf, FALSE)
  states <- halvik:::.hv_exact_plans(unclass(free$res), "Gaus")$states
  expect_gt(length(unique(states)), 1L)
  expect_length(free$warned, 0L)
  budget <- stats::median(unique(states))
  over <- states > budget
  for (refine in c(FALSE, TRUE)) {
    cut <- run(budget, refine)
    expect_length(cut$warned, 1L)
    expect_match(cut$warned, sprintf("^hvSearch: exact inference was not run on %d of the %d networks",
                                     sum(over), length(over)))
    fig <- summary(cut$res)$table
    expect_true(all(is.na(fig$observed[over])) && all(is.na(fig$BIC[over])))
    # the networks within the budget: their figures are the enumeration's
    for (i in which(!over)) {
      ref <- em_expect(em_state(cut$res[[i]]), x, "Gaus")$loglik
      expect_lt(abs(fig$observed[i] - ref), 1e-6)
    }
    # the rest stay as the search found them, not fitted
    for (i in which(over)) {
      expect_null(hvFitInfo(cut$res[[i]]))
      if (refine)
        expect_identical(cut$res[[i]], free$res[[i]])
    }
    best <- summary(cut$res)$best
    expect_false(over[best])
    expect_identical(best, which(!over)[which.min(fig$BIC[!over])])
  }
  # none within the budget: the search's own score chooses, and says so
  none <- run(1, TRUE)
  s <- summary(none$res)
  expect_true(all(is.na(s$table$BIC)))
  expect_identical(s$best, which.max(s$table$score))
  expect_match(paste(s$remarks, collapse = " "), "chosen by the search's score")
  expect_identical(hvBest(none$res), none$res[[s$best]])
})
