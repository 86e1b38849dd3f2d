# Cross-validation against the same folds worked by hand: the search on
# all rows but a fold's, the chosen network scored on the fold.

# numeric columns, and columns with models of their own (a categorical
# target, whose error is the share predicted wrong)
cv_cases <- list(
  list(x = datasets::iris[, 1:4], k = 5L, target = "Petal.Width",
       args = list(numCategories = 2L, maxParents = 1L, emIterations = 10L)),
  list(x = datasets::iris, k = 3L, target = "Species",
       args = list(numCategories = 2L, maxParents = 1L, model = c(Species = "categorical"))))

test_that("hvCV gives the held-out log-likelihood and prediction error of a hand-written loop", {
  for (case in cv_cases) {
    x <- case$x
    k <- case$k
    target <- case$target
    run <- function(...) quiet_unsettled(do.call(hvCV, c(list(x, k = k, target = target, ...),
                                                         case$args)))
    set.seed(21)
    cv <- run()
    set.seed(21)
    fold <- sample(rep_len(seq_len(k), 150))
    loglik <- numeric(150)
    predicted <- x[[target]]
    predicted[] <- NA
    for (f in seq_len(k)) {
      train <- x[fold != f, ]
      test <- x[fold == f, ]
      net <- hvBest(quiet_unsettled(do.call(hvSearch, c(list(train, progress = FALSE), case$args))))
      loglik[fold == f] <- logLik(net, test, perObservation = TRUE)
      test[[target]] <- NA
      predicted[fold == f] <- predict(net, test)[[target]]
    }
    wrong <- if (is.factor(predicted)) function(p, a) mean(p != a) else function(p, a) mean((p - a)^2)
    expect_identical(cv$fold, fold)
    expect_identical(cv$loglik, unname(loglik))
    expect_identical(cv$loss, -mean(loglik))
    expect_identical(cv$predicted, predicted)
    expect_identical(cv$error, wrong(predicted, x[[target]]))
    per <- vapply(seq_len(k), function(f) wrong(predicted[fold == f], x[[target]][fold == f]), 0)
    expect_identical(cv$folds$error, per)
    expect_identical(cv$folds$loglik, as.vector(tapply(loglik, fold, sum)))
    out <- capture.output(print(cv))
    expect_true(any(grepl(sprintf("number of folds: +%d$", k), out)))
    search <- deparse(as.call(c(list(as.name("hvSearch")), case$args)), width.cutoff = 200L)
    expect_true(any(grepl(search, out, fixed = TRUE)), info = search)
    expect_true(any(grepl(sprintf("%s of %s:", if (is.factor(predicted)) "misclassification rate"
                                  else "mean squared error", target), out)))
    expect_identical(as.data.frame(cv)$loglik, cv$loglik)
    # any backend: a mapping function gives the same result
    set.seed(21)
    mapped <- run(cluster = function(X, FUN) rev(lapply(rev(X), FUN)))
    expect_identical(mapped[names(mapped) != "call"], cv[names(cv) != "call"])
  }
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
