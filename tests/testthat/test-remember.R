# A network answers logLik, AIC, BIC, nobs and glance for the data it was
# fitted to without being given them again.

test_that("a fitted network remembers its observed log-likelihood and count", {
  x <- datasets::iris[, 1:4]
  set.seed(2)
  fitted <- quiet_unsettled(hvSearch(x, 2L, emIterations = 8L))
  base <- hvSearch(x, 1L)[[1]]
  # the closed-form maximum likelihood of independent Gaussians, in plain R
  ml <- sum(vapply(x, function(v) sum(dnorm(v, mean(v), sqrt(mean((v - mean(v))^2)), log = TRUE)),
                   numeric(1)))
  expect_equal(as.numeric(logLik(base)), ml, tolerance = 1e-10)
  nets <- list(fitted = hvBest(fitted), base = base,
               kept = readRDS(local({f <- tempfile(); saveRDS(hvBest(fitted), f); f})))
  for (k in names(nets)) {
    net <- nets[[k]]
    own <- logLik(net)
    on_data <- logLik(net, x)
    expect_equal(as.numeric(own), as.numeric(on_data), tolerance = 1e-8, info = k)
    expect_identical(attr(own, "nobs"), 150L, info = k)
    expect_identical(nobs(net), 150L, info = k)
    expect_identical(attr(own, "df"), as.numeric(net@complexity), info = k)
    expect_equal(AIC(net), -2 * as.numeric(on_data) + 2 * net@complexity, info = k)
    expect_equal(BIC(net), -2 * as.numeric(on_data) + log(150) * net@complexity, info = k)
  }
  skip_if_not_installed("generics")
  expect_equal(generics::glance(nets$fitted), generics::glance(nets$fitted, x))
})

test_that("given data, the figures are computed on them, not remembered", {
  x <- datasets::iris[, 1:4]
  net <- hvSearch(x, 1L)[[1]]
  half <- x[1:75, ]
  expect_identical(logLik(net, half), logLik(hvSearch(x, 1L)[[1]], half))
  expect_identical(attr(logLik(net, half), "nobs"), 75L)
  expect_identical(nobs(net, half), 75L)
  expect_false(isTRUE(all.equal(as.numeric(logLik(net, half)), as.numeric(logLik(net)))))
})

test_that("a network without a record (unfitted, or saved before networks kept one) still works with data", {
  x <- datasets::iris[, 1:4]
  set.seed(3)
  old <- hvBest(quiet_unsettled(hvSearch(x, 2L, emIterations = 6L)))
  # what a network saved before this change looks like: no fit's facts
  attributes(old@likelihood) <- NULL
  expect_silent(halvik:::.hv_network_checked(old))
  expect_s3_class(logLik(old, x), "logLik")
  expect_identical(nobs(old, x), 150L)
  found <- hvBest(quiet_unsettled(hvSearch(x, 2L, emIterations = 6L, refine = FALSE)))
  for (call in list(quote(logLik(old)), quote(BIC(old)), quote(nobs(old)), quote(AIC(found))))
    expect_error(eval(call), "'data' is needed: this network remembers no fit", info = deparse(call))
  expect_error(logLik(old, perObservation = TRUE), "'data' is needed")
  skip_if_not_installed("generics")
  expect_error(generics::glance(old), "remembers no fit")
  expect_error(generics::augment(old), "'data' \\(or 'newdata'\\) is needed")
})

test_that("update(network, data = ) refits by exact EM from the network's parameters", {
  x <- datasets::iris[, 1:4]
  set.seed(4)
  net <- hvBest(quiet_unsettled(hvSearch(x, 2L, emIterations = 6L)))
  half <- x[seq(1, 150, by = 2), ]
  again <- update(net, data = half)
  expect_identical(again, hvFit(net, half))
  expect_identical(nobs(again), 75L)
  expect_equal(as.numeric(logLik(again)), as.numeric(logLik(again, half)), tolerance = 1e-8)
  expect_identical(update(net, data = half, tol = 1e-4), hvFit(net, half, tol = 1e-4))
  expect_error(update(net), "'data' is needed: update\\(network, data = \\) refits")
})
