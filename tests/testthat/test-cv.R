# Cross-validation against the same folds worked by hand: the search on
# all rows but a fold's, the chosen network scored on the fold.

test_that("hvCV gives the held-out log-likelihood and prediction error of a hand-written loop", {
  x <- datasets::iris[, 1:4]
  set.seed(21)
  cv <- quiet_unsettled(hvCV(x, k = 5L, numCategories = 2L, maxParents = 1L, emIterations = 10L,
                             target = "Petal.Width"))
  set.seed(21)
  fold <- sample(rep_len(1:5, 150))
  loglik <- predicted <- numeric(150)
  for (f in 1:5) {
    train <- x[fold != f, ]
    test <- x[fold == f, ]
    net <- hvBest(quiet_unsettled(hvSearch(train, numCategories = 2L, maxParents = 1L,
                                           emIterations = 10L, progress = FALSE)))
    loglik[fold == f] <- logLik(net, test, perObservation = TRUE)
    test$Petal.Width <- NA_real_
    predicted[fold == f] <- predict(net, test)$Petal.Width
  }
  expect_identical(cv$fold, fold)
  expect_identical(cv$loglik, unname(loglik))
  expect_identical(cv$loss, -mean(loglik))
  expect_identical(cv$predicted, predicted)
  expect_identical(cv$error, mean((predicted - x$Petal.Width)^2))
  expect_identical(cv$folds$loglik, as.vector(tapply(loglik, fold, sum)))
  out <- capture.output(print(cv))
  expect_true(any(grepl("number of folds: +5$", out)))
  expect_true(any(grepl("hvSearch(numCategories = 2L, maxParents = 1L, emIterations = 10L)", out,
                        fixed = TRUE)))
  expect_identical(as.data.frame(cv)$loglik, cv$loglik)
  # any backend: a mapping function gives the same result
  set.seed(21)
  mapped <- quiet_unsettled(hvCV(x, k = 5L, numCategories = 2L, maxParents = 1L,
                                 emIterations = 10L, target = "Petal.Width",
                                 cluster = function(X, FUN) lapply(rev(X), FUN)[5:1]))
  expect_identical(mapped[names(mapped) != "call"], cv[names(cv) != "call"])
})

test_that("hvCV refuses bad folds, targets and arguments", {
  x <- datasets::iris[1:20, 1:4]
  cases <- list(
    list(quote(hvCV(x, k = 1)), "'k' must be a single integer of at least 2"),
    list(quote(hvCV(x, k = 21)), "'k' is 21, more than the 20 observations"),
    list(quote(hvCV(x, target = "Species")), "'target' must name one column of 'data'"),
    list(quote(hvCV(x, 5, 3)), "arguments passed on to the search of hvCV must be named"),
    list(quote(hvCV(x, numCategory = 3)), "unknown argument for hvCV: numCategory"),
    list(quote(hvCV(x, cluster = "nowhere")), "'cluster' must be NULL"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
