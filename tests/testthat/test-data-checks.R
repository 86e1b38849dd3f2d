# Observations the module cannot use are refused in R, naming the argument,
# before any routine runs; missing values are used or skipped only where
# that has a meaning.

test_that("bad observations are errors naming the argument and the problem", {
  net <- hv_net3()
  x <- matrix(c(0, 10, 1, 5, 2, 3), nrow = 2, byrow = TRUE, dimnames = list(NULL, net@nodes))
  with_inf <- x
  with_inf[2, 3] <- Inf
  with_na <- x
  with_na[1, 2] <- NA
  all_na <- x
  all_na[, 1] <- NA
  negative <- x
  negative[1, 1] <- -1
  huge <- data.frame(a = c(-1e308, 1e308, 0), b = c(1, 2, 3))
  wide <- data.frame(a = c(-1e160, 1e160, 0), b = c(1, 2, 3))
  cases <- list(
    list(quote(hvPredict(net, with_inf)), "'newdata' must not contain infinite values"),
    list(quote(hvRefit(net, with_inf)), "'data' must not contain infinite values"),
    list(quote(hvNodeLoglik(net, with_inf)), "'data' must not contain infinite values"),
    list(quote(logLik(net, with_inf)), "'data' must not contain infinite values"),
    list(quote(hvNodeLoglik(net, with_na)), "'data' has missing values (NA) in 1 observation;"),
    list(quote(hvRefit(net, all_na)), "'data' has no complete observation"),
    list(quote(hvRefit(net, negative, model = "poisson")),
         "'data' must be non-negative for the Poisson model"),
    list(quote(hvPredict(net, negative, model = "exponential")),
         "'newdata' must be non-negative for the exponential model"),
    list(quote(hvNodeLoglik(net, negative, model = "poisson")), "must be non-negative"),
    list(quote(hvParentSetPosterior(net, "V2", observation = c(1, NA, 2))),
         "'observation' must hold a finite value for every node"),
    list(quote(hvParentSetPosterior(net, "V2", observation = c(1, Inf, 2))),
         "'observation' must hold a finite value for every node"),
    list(quote(hvSearch(huge)),
         "'data' column a: the values are too large for the Gaussian model"),
    list(quote(hvSearch(wide)), "'data' column a: the values are too large"),
    list(quote(hvSearch(data.frame(a = c(0, 1e308, 1e308), b = 1:3), model = "poisson")),
         "too large for the Poisson model"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  # Counts meet their bound in the log-likelihood's terms x log(mean), long
  # before the squared spread the Gaussian variance sums would overflow:
  # counts of 1e160 are refused for it, counts of 1e32 searched.
  expect_error(hvSearch(abs(wide), model = "poisson", emIterations = 1L, refine = FALSE),
               "'data' column a: the values are too large for the Poisson model", fixed = TRUE)
  expect_warning(res <- hvSearch(data.frame(a = abs(wide$a) / 1e128, b = wide$b),
                                 model = "poisson", emIterations = 1L,
                                 refine = FALSE), "fewer than two per category")
  expect_s3_class(res, "hvSearchResult")
})

test_that("refitting skips observations with missing values, with a warning", {
  net <- hv_net3()
  set.seed(4)
  x <- hvSimulate(net, 30)
  gaps <- x
  gaps[c(2, 7), c(1, 3)] <- NA
  expect_warning(out <- hvRefit(net, gaps), "dropped 2 observations with missing values",
                 fixed = TRUE)
  expect_identical(out, hvRefit(net, x[-c(2, 7), ]))
})

test_that("the samples matrix and where its values are agree with R's own reading of the data", {
  ms <- getFromNamespace(".hv_module_samples", "halvik")
  facts_of <- getFromNamespace(".hv_sample_facts", "halvik")
  observed <- getFromNamespace(".hv_observed_rows", "halvik")
  m <- matrix(c(1.5, NA, -2, 4, NaN, 6, NA, NA, NA, 0, 1, -0.5), nrow = 4,
              dimnames = list(NULL, c("a", "b", "c")))
  frame <- data.frame(a = c(1L, NA, 3L, 4L), b = c(TRUE, FALSE, NA, TRUE), c = c(NA, 2.5, NA, NA),
                      d = letters[1:4])
  cases <- list(
    list(data = m, idx = 1:3), list(data = m, idx = c(3L, 1L)),
    list(data = matrix(c(1L, NA, 2L, 3L), 2), idx = 2:1),
    list(data = matrix(c(TRUE, NA, FALSE, TRUE), 2), idx = 1:2),
    list(data = frame, idx = c(2L, 1L, 3L)), list(data = m[0, , drop = FALSE], idx = 1:3))
  for (case in cases) {
    s <- suppressMessages(ms(case$data, case$idx))
    # independent reading: the columns as a double matrix, transposed
    want <- t(as.matrix(case$data[, case$idx, drop = FALSE]))
    storage.mode(want) <- "double"
    dimnames(want) <- NULL
    expect_equal(unclass(s)[seq_along(s)], as.vector(want))
    expect_identical(dim(s), dim(want))
    read <- list(seen = colSums(!is.na(want)) > 0, complete = colSums(is.na(want)) == 0,
                 nodes = rowSums(!is.na(want)) > 0, infinite = any(is.infinite(want)),
                 negative = any(want < 0, na.rm = TRUE))
    for (f in list(attr(s, "facts"), facts_of(want)))
      expect_identical(lapply(f, unname), lapply(read, unname))
    if (any(read$seen)) {
      kept <- observed(s)
      expect_identical(attr(kept, "facts")$seen, rep(TRUE, sum(read$seen)))
      expect_identical(attr(kept, "facts")$complete, read$complete[read$seen])
    }
  }
  expect_error(ms(frame, 4L), "'data' must be numeric in the columns of the network's nodes")
  expect_error(ms(m + Inf, 1:3), "'data' must not contain infinite values")
})

test_that("the module's copy of a data matrix is its columns transposed, on any thread count", {
  set.seed(8)
  x <- matrix(rnorm(3000 * 5), 3000, 5)
  x[sample.int(length(x), 200)] <- NA
  xi <- matrix(sample.int(9, 3000 * 5, replace = TRUE), 3000, 5)
  xi[sample.int(length(xi), 200)] <- NA
  idx <- c(4L, 1L, 5L)
  strip_facts <- function(s) {
    attr(s, "facts") <- NULL
    s
  }
  for (m in list(x, xi)) {
    want <- t(m[, idx])
    storage.mode(want) <- "double"
    dimnames(want) <- NULL
    for (threads in c(1L, 4L))
      expect_identical(on_threads(threads, strip_facts(halvik:::.hv_module_samples(m, idx))),
                       want, info = paste(typeof(m), threads))
  }
  x[2999, 5] <- -Inf
  expect_error(halvik:::.hv_module_samples(x, idx, "newdata"),
               "'newdata' must not contain infinite values")
  expect_identical(dim(halvik:::.hv_module_samples(x, 1:2)), c(2L, 3000L))
  # where the values are, read by the blocks on the threads
  facts <- on_threads(4L, attr(halvik:::.hv_module_samples(x[, -5], idx[-3]), "facts"))
  want <- t(x[, idx[-3]])
  expect_identical(facts$seen, colSums(!is.na(want)) > 0)
  expect_identical(facts$complete, colSums(is.na(want)) == 0)
})

test_that("the scales of the columns, read where the data are, are var() and mean() of their values", {
  scale <- getFromNamespace(".hv_collapse_scale", "halvik")
  set.seed(4)
  x <- matrix(rnorm(600, mean = 50, sd = 3), 200, 3, dimnames = list(NULL, c("a", "b", "c")))
  x[sample(600, 90)] <- NA
  x[5, 1] <- NaN
  x[-7, 3] <- NA  # one value: no variance nor mean, so the fit's scale 1
  for (what in c("variance", "mean")) {
    of <- if (what == "mean") mean else stats::var
    want <- c(a = of(x[!is.na(x[, 1]), 1]), b = of(x[!is.na(x[, 2]), 2]), c = 1)
    expect_equal(scale(x)[[what]], want, tolerance = 1e-13)
    # the module's layout, and the R way for data the compiled pass does
    # not read, give the same
    expect_equal(scale(t(x), colnames(x))[[what]], want, tolerance = 1e-13)
    expect_equal(scale(as.data.frame(x))[[what]], want, tolerance = 1e-13)
  }
  expect_identical(scale(x[0, , drop = FALSE])$variance, c(a = 1, b = 1, c = 1))
})
