# hvSearch, the user's entry point, and its print and summary methods.

test_that("bad input is refused with an error naming the argument", {
  x <- two_node_data(50L)
  df <- data.frame(a = x[, 1], b = x[, 2], s = 1i)
  cases <- list(
    list(list(data = df), "'data' must be numeric; column s is not"),
    list(list(data = matrix(letters[1:6], 3)), "'data' must be a numeric matrix"),
    list(list(data = x[, 1, drop = FALSE]), "'data' must have at least 2 columns"),
    list(list(data = x, numCategories = c(1L, 3L, 1L)), "'numCategories' gives a count twice"),
    list(list(data = x, numCategories = list(c(1L, 2L))), "'numCategories' must be one or 2 integers of at least 2"),
    list(list(data = x, numCategories = 2.5), "'numCategories' must be one or 2 integers"),
    list(list(data = x[1:3, ], numCategories = 4L), "'data' has 3 observations, fewer than the 4 categories"),
    list(list(data = x, numCategories = 2:3, cluster = 2L), "'cluster' must be NULL, a cluster made by parallel::makeCluster"),
    list(list(data = x, model = "normal"), "'model' must be one of"),
    list(list(data = x, maxParents = -1), "'maxParents' must be a single integer of at least 0"),
    list(list(data = x, order = c("b", "c")), "'order' names an unknown column: c"),
    list(list(data = x, order = "b"), "'order' must name every column of 'data' exactly once"),
    list(list(data = x, parentsPool = list(z = "a")), "'names\\(parentsPool\\)' names an unknown column: z"),
    list(list(data = x, parentsPool = list("a")), "an unnamed 'parentsPool' must have one element per column"),
    list(list(data = x, fixedParentsPool = list(a = "b")), "'fixedParentsPool': b cannot be a parent of a"),
    list(list(data = x, perturbations = matrix(0, 2, 2)), "'perturbations' must be a logical"),
    list(list(data = x, model = "poisson"), "'data' must be non-negative for the Poisson model"),
    list(list(data = x, stopDelta = -1), "'stopDelta' must be a single non-negative number"),
    list(list(data = x, echo = NA), "'echo' must be TRUE or FALSE"),
    list(list(data = rbind(x, Inf)), "'data' must not contain infinite values"),
    list(list(data = rbind(x, c(-Inf, 1))), "'data' must not contain infinite values"),
    list(list(data = rbind(x, c(NA, Inf))), "'data' must not contain infinite values"),
    list(list(data = rbind(x, c(NaN, 1))), "'data' must not contain NaN"),
    list(list(data = cbind(x, c = NA_real_)), "'data' column c has no observed value"),
    list(list(data = matrix(NA_real_, 3, 2)), "'data' has no observed value"))
  for (case in cases)
    expect_error(do.call(hvSearch, case[[1]]), case[[2]], info = case[[2]])
})

test_that("the search finds the edge and reports networks by the data's names", {
  x <- two_node_data(2000L)
  res <- hvSearch(x, maxParents = 1L, emIterations = 20L, refine = FALSE, criterion = "score")
  expect_s3_class(res, "hvSearchResult")
  expect_identical(attr(res, "n"), 2000L)
  cx <- vapply(res, function(n) n@complexity, integer(1))
  expect_identical(cx, c(8L, 9L))
  for (net in res)
    expect_identical(net@nodes, c("a", "b"))
  expect_identical(res[[2]]@parents, list(NULL, 1L))
  ll <- vapply(res, function(n) n@likelihood, numeric(1))
  expect_gt(ll[2], ll[1])
  s <- summary(res)
  expect_equal(s$table$score, ll - cx * log(2000) / 2)
  expect_identical(s$best, 2L)
  expect_identical(s$parents, list(a = character(0), b = "a"))
  out <- capture.output(print(res))
  expect_match(out[1], "^Gaussian mixture network search on 2000 observations$")
  expect_true(any(grepl("^Chosen network \\(best score\\): complexity 9$", out)))
  expect_true(all(c("  a <- (none)", "  b <- a") %in% out))
  first <- res[1]
  expect_s3_class(first, "hvSearchResult")
  expect_identical(summary(first)$table, s$table[1, , drop = FALSE])
})

test_that("order and pools are taken by column name", {
  x <- two_node_data(500L)
  res <- quiet_unsettled(hvSearch(as.data.frame(x), order = c("b", "a"), maxParents = 1L,
                                  emIterations = 5L))
  expect_identical(res[[1]]@nodes, c("b", "a"))
  none <- quiet_unsettled(hvSearch(x, parentsPool = list(b = NULL), maxParents = 1L,
                                   emIterations = 3L))
  expect_length(none, 1L)
  expect_null(none[[1]]@parents[[2]])
  fixed <- quiet_unsettled(hvSearch(cbind(x, c = x[, 1] + rnorm(500)),
                                    fixedParentsPool = list(c = "a"), maxParents = 2L,
                                    emIterations = 3L))
  for (net in fixed)
    if (length(net@parents[[3]]))
      expect_identical(net@parents[[3]][1], 1L)
})

test_that("rows with missing values are used; only rows without any value are dropped", {
  x <- two_node_data(200L)
  x[c(3, 7), 1] <- NA
  x[9, ] <- NA
  expect_warning(res <- quiet_unsettled(hvSearch(x, maxParents = 1L, emIterations = 3L,
                                                 stopDeltaAfter = 3L)),
                 "dropped 1 observation without any value")
  expect_identical(attr(res, "n"), 199L)
  expect_identical(nobs(res), 199L)
  expect_identical(attr(res, "data"), x[-9, ])
  # every network scored on every row (logLik takes its own course)
  kept <- x[-9, ]
  expect_equal(summary(res)$table$observed,
               vapply(res, function(net) as.numeric(logLik(net, kept)), numeric(1)),
               tolerance = 1e-12)
  expect_equal(summary(res)$table$BIC,
               vapply(res, function(net) BIC(logLik(net, kept)), numeric(1)), tolerance = 1e-12)
  expect_identical(attr(res, "proposal")$method, "filled")
  expect_output(print(res), "2 observations of 199 have missing values")
  # the search ran on the rows completed by the chosen network's exact
  # predictions: its means are a plain EM's on the completed column
  chosen <- res[[summary(res)$best]]
  filled <- predict(chosen, kept)
  expect_identical(filled[-c(3, 7), ], kept[-c(3, 7), ])
  # All rows complete: the data as given, without attributes of their own.
  y <- x[-c(3, 7, 9), ]
  attr(y, "note") <- "mine"
  full <- quiet_unsettled(hvSearch(y, maxParents = 0L, emIterations = 2L, refine = FALSE))
  expect_identical(attr(full, "data"), x[-c(3, 7, 9), ])
  ref <- plain_em(y[, 2], 2L, 2L)
  expect_equal(full[[1]]@betas[[2]], ref$beta, tolerance = 1e-9)
})

test_that("without parents the Poisson and exponential searches converge to the plain EM fit", {
  # model, values, and the fit itself (converged: 1000 more plain steps
  # move it by < 1e-6)
  cases <- list(
    list("poisson", "Pois", as.numeric(datasets::discoveries), c(2.514, 6.317), c(0.846, 0.154)),
    list("exponential", "Exp", datasets::attenu$dist, c(25.82, 101.57), c(0.739, 0.261)))
  for (case in cases) {
    v <- case[[3]]
    res <- hvSearch(cbind(d = v, e = v), model = case[[1]], maxParents = 0L,
                    emIterations = 600L, stopDelta = 0)
    ref <- plain_em(v, 2L, 600L, case[[2]])
    net <- res[[1]]
    expect_equal(net@betas[[1]], ref$beta, tolerance = 1e-9, info = case[[1]])
    expect_equal(net@probabilities[[1]], ref$prob, tolerance = 1e-9, info = case[[1]])
    expect_equal(net@betas[[1]], case[[4]], tolerance = 2e-4, info = case[[1]])
    expect_equal(net@probabilities[[1]], case[[5]], tolerance = 1e-3, info = case[[1]])
  }
})

test_that("a search that finds nothing prints so", {
  empty <- structure(list(), class = "hvSearchResult", n = 10L, model = "Pois",
                     variables = c("a", "b"), dropped = 0L)
  out <- capture.output(print(empty))
  expect_identical(out, c("Poisson mixture network search on 10 observations",
                          "No network found."))
})

test_that("hvDemo runs a search on iris and returns it", {
  out <- capture.output(res <- hvDemo())
  expect_s3_class(res, "hvSearchResult")
  expect_identical(res[[1]]@nodes, names(datasets::iris)[1:4])
  expect_true(any(grepl("^Chosen network", out)))
})
