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
    expect_warning(old <- quiet_unsettled(eval(case[[1]])), paste(case[[3]], "is deprecated"))
    expect_identical(without_call(old), without_call(quiet_unsettled(eval(case[[2]]))))
  }
  expect_error(hvPredict(net, newdata = miss, data = miss), "give 'newdata' only")
  expect_error(hvSearch(small, numCategories = 2L, categories = 2L), "give 'numCategories' only")
})

test_that("categories carry the network's labels and models their R names wherever they show", {
  set.seed(3)
  x <- two_node_data(80L)
  # "category": the Gaussian model with a variance per category
  for (case in c("gaussian", "poisson", "exponential", "category")) {
    model <- if (case == "category") "gaussian" else case
    variance <- switch(case, gaussian = "node", category = "category")
    data <- if (model == "gaussian") x else round(abs(x)) + 1
    fit <- quiet_unsettled(hvSearch(data, numCategories = 3L, model = model, variance = variance,
                                    maxParents = 1L, emIterations = 3L))
    net <- fit[[length(fit)]]
    labels <- net@categories[[2]]
    expect_identical(labels, c("C1", "C2", "C3"))
    expect_identical(unique(coef(net)$category), labels)
    expect_identical(colnames(hvPosterior(net, data)[[2]]), labels)
    expect_identical(levels(predict(net, data, type = "class")[[2]]), labels)
    expect_identical(names(hvMarginal(net, 2)), labels)
    expect_identical(attr(fit, "model"), model)
    expect_identical(summary(fit)$model, model)
    expect_identical(summary(net)$model, model)
    expect_identical(attr(fit, "variance"), variance)
    expect_identical(summary(fit)$variance, variance)
    expect_identical(summary(net)$variance, variance)
  }
  # a network's own labels are used when it has them
  net@categories <- list(c("lo", "mid", "hi"), c("a", "b", "c"))
  expect_identical(levels(predict(net, data, type = "class")[[1]]), c("lo", "mid", "hi"))
})

test_that("counts and nouns agree", {
  expect_warning(fit <- quiet_unsettled(hvSearch(two_node_data(60L)[1:3, ], numCategories = 2L,
                                                 maxParents = 0L, emIterations = 2L)),
                 "'data' has 3 observations, fewer than two per category")
  expect_match(capture.output(print(fit))[1], "search on 3 observations$")
  expect_match(capture.output(print(fit))[2], "^1 network$")
  expect_error(hvSearch(data.frame(a = 1:3, b = 1i)), "column b is not")
  expect_warning(hvRefit(hv_net3(), rbind(hvSimulate(hv_net3(), 3), NA)),
                 "dropped 1 observation with")
})
