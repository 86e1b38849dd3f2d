# Networks whose columns carry models of their own (Gaussian, Poisson,
# exponential and categorical columns in one network): exact inference
# and EM against the enumeration of the hidden configurations
# (helper-columns.R), missing values in every kind of column, predictions,
# draws and the checks of data and networks.

mixed_data <- function(net, n, seed, missing = TRUE) {
  set.seed(seed)
  d <- simulate(net, n)
  if (missing) {
    # a missing value in each kind of column, and a row with one value only
    d$a[c(3, 9)] <- NA
    d$b[c(4, 9)] <- NA
    d$c[c(5, 11)] <- NA
    d$d[c(6, 11)] <- NA
    d[12, c("a", "b", "c")] <- NA
  }
  d
}

test_that("log-likelihoods and posteriors are those of the enumeration", {
  for (variance in c("node", "category")) {
    net <- mixed_fixture(variance)
    s <- mixed_state(net)
    for (missing in c(FALSE, TRUE)) {
      d <- mixed_data(net, 60L, 3L, missing)
      x <- halvik:::.hv_general_data(d, net@columns)
      e <- mixed_expect(s, x)
      expect_equal(unname(logLik(net, d, perObservation = TRUE)), e$byRow, tolerance = 1e-10)
      ll <- logLik(net, d)
      expect_equal(as.numeric(ll), e$loglik, tolerance = 1e-10)
      # tables 1 + 2 + 4 + 4 free entries; means 2 + 2 + 2, variances 1 or 2, levels 3 x 2
      expect_identical(attr(ll, "df"), 11 + 6 + (if (variance == "node") 1 else 2) + 6)
      post <- hvPosterior(net, d)
      for (v in 1:4)
        expect_equal(unname(post[[v]]), mixed_node_posterior(s, e, v), tolerance = 1e-10)
    }
  }
})

test_that("a missing value is predicted from the enumeration's posterior", {
  net <- mixed_fixture()
  s <- mixed_state(net)
  d <- mixed_data(net, 40L, 5L)
  x <- halvik:::.hv_general_data(d, net@columns)
  e <- mixed_expect(s, x)
  node <- function(v) mixed_node_posterior(s, e, v)
  levels <- node(3) %*% net@columnParameters[[3]]$probs
  p <- predict(net, d, type = "posterior")
  gap <- is.na(d$c)
  expect_equal(unname(attr(p, "levels")$c[gap, ]), levels[gap, ], tolerance = 1e-10)
  expect_equal(unname(attr(p, "levels")$c[!gap, ]),
               diag(3)[as.integer(d$c[!gap]), ], tolerance = 0)
  filled <- predict(net, d)
  expect_identical(levels(filled$c), c("u", "v", "w"))
  expect_identical(as.integer(filled$c[gap]), max.col(levels[gap, , drop = FALSE]))
  expect_identical(filled$c[!gap], d$c[!gap])
  expect_equal(filled$b[is.na(d$b)], drop(node(2) %*% c(1, 6))[is.na(d$b)], tolerance = 1e-10)
  expect_equal(filled$a[is.na(d$a)], drop(node(1) %*% c(-1, 2))[is.na(d$a)], tolerance = 1e-10)
  cls <- predict(net, d, type = "class")
  expect_identical(as.integer(cls$d), max.col(node(4), ties.method = "first"))
})

test_that("EM steps and the fixed point are those of EM written out", {
  for (variance in c("node", "category")) {
    net <- mixed_fixture(variance)
    d <- mixed_data(net, 150L, 7L)
    x <- halvik:::.hv_general_data(d, net@columns)
    s <- mixed_state(net)
    one <- suppressWarnings(hvFit(net, d, maxIter = 1L, tol = 0))
    ref <- mixed_step(s, x)
    got <- mixed_state(one)
    expect_equal(got$tables, ref$tables, tolerance = 1e-10)
    expect_equal(got$params, ref$params, tolerance = 1e-10)
    fit <- hvFit(net, d, maxIter = 5000L, tol = 1e-13)
    trace <- hvFitInfo(fit)$trace
    expect_true(all(diff(trace) >= -1e-9 * abs(trace[-1])))
    # the same path from the same start ...
    path <- numeric(40)
    for (i in 1:40) {
      path[i] <- mixed_expect(ref, x)$loglik
      ref <- mixed_step(ref, x)
    }
    expect_equal(trace[2:41], path, tolerance = 1e-10)
    # ... to a fixed point of EM written out
    got <- mixed_state(fit)
    again <- mixed_step(got, x)
    expect_equal(again$params, got$params, tolerance = 1e-6)
    expect_equal(again$tables, got$tables, tolerance = 1e-6)
  }
})

test_that("a parentless mixed network fits each column to its own mixture's EM maximum", {
  net <- mixed_fixture()
  net@parents <- list(NULL, NULL, NULL, NULL)
  net@probabilities <- list(c(0.4, 0.6), c(0.5, 0.5), c(0.3, 0.3, 0.4), c(0.5, 0.5))
  d <- mixed_data(net, 400L, 11L)
  fit <- hvFit(net, d, tol = 1e-12, maxIter = 5000L)
  x <- halvik:::.hv_general_data(d, net@columns)
  # one column's mixture by EM written for it alone
  column_em <- function(v) {
    w0 <- net@probabilities[[v]]
    par <- net@columnParameters[[v]]
    model <- net@columns$model[v]
    xv <- x[!is.na(x[, v]), v]
    for (it in 1:1500) {
      logd <- sapply(seq_along(w0), function(k) log(w0[k]) + mixed_density(model, xv, par, k))
      top <- apply(logd, 1, max)
      w <- exp(logd - top) / rowSums(exp(logd - top))
      w0 <- colMeans(w)
      if (model == "categorical")
        par$probs <- t(sapply(seq_along(w0), function(k)
          tapply(w[, k], factor(xv, levels = 1:3), sum) / sum(w[, k])))
      else par$mean <- colSums(w * xv) / colSums(w)
      if (model == "gaussian")
        par$variance <- sum(w * outer(xv, par$mean, "-")^2) / length(xv)
    }
    sum(top + log(rowSums(exp(logd - top))))
  }
  expect_equal(as.numeric(logLik(fit, d)), sum(vapply(1:4, column_em, 0)), tolerance = 1e-7)
})

test_that("draws follow the network's models and set.seed reproduces them", {
  net <- mixed_fixture()
  a <- simulate(net, 3000L, seed = 4)
  expect_identical(a, simulate(net, 3000L, seed = 4))
  expect_identical(levels(a$c), c("u", "v", "w"))
  expect_true(is.factor(a$c) && all(a$b == round(a$b)) && all(a$d > 0))
  # the level frequencies against the exact marginal of c
  marg <- c(0.4, 0.6) %*% rbind(c(0.5, 0.3, 0.2), c(0.1, 0.2, 0.7)) %*%
    net@columnParameters[[3]]$probs
  expect_equal(as.numeric(table(a$c)) / 3000, drop(marg), tolerance = 0.05)
})

test_that("a mixed network survives saving and reading and its parts go through the module", {
  net <- hvFit(mixed_fixture(), mixed_data(mixed_fixture(), 100L, 2L))
  f <- tempfile(fileext = ".rds")
  saveRDS(net, f)
  back <- readRDS(f)
  d <- mixed_data(net, 30L, 9L)
  expect_identical(logLik(back, d, perObservation = TRUE), logLik(net, d, perObservation = TRUE))
  out <- capture.output(print(net))
  expect_true(any(grepl("^Mixed-column mixture network: 4 nodes", out)))
  expect_true(any(grepl("categorical column", out)) && any(grepl("poisson column", out)))
  co <- coef(net)
  expect_identical(unique(co$model), c("gaussian", "poisson", "categorical", "exponential"))
  expect_equal(sum(co$probability[co$node == "c"]), 1)
  # the levels' probabilities as text, with 4 decimals; no linear mean, no slopes
  expect_identical(co$levels[co$node == "c"],
                   apply(net@columnParameters[[3]]$probs, 1, function(p)
                     paste0(c("u", "v", "w"), "=", formatC(p, format = "f", digits = 4),
                            collapse = " ")))
  expect_false("slopes" %in% names(co))
  # the R face: summary, nobs, augment (a factor stays a factor), as.bn
  expect_identical(summary(net)$model, "mixed")
  expect_identical(nobs(net, d), 30L)
  aug <- generics::augment(net, d)
  expect_identical(levels(aug$.fitted_c), c("u", "v", "w"))
  expect_identical(aug$.fitted_c[!is.na(d$c)], d$c[!is.na(d$c)])
  skip_if_not_installed("bnlearn")
  expect_identical(bnlearn::arcs(bnlearn::as.bn(net))[, "to"], c("b", "c", "d", "d"))
})

test_that("inference is the same on any number of threads", {
  net <- mixed_fixture()
  d <- mixed_data(net, 5000L, 1L)
  one <- on_threads(1L, suppressWarnings(hvFit(net, d, maxIter = 3L)))
  four <- on_threads(4L, suppressWarnings(hvFit(net, d, maxIter = 3L)))
  expect_identical(mixed_state(one), mixed_state(four))
  expect_identical(hvFitInfo(one)$trace, hvFitInfo(four)$trace)
})

test_that("data and networks that do not fit the columns' models are refused, naming them", {
  net <- mixed_fixture()
  d <- mixed_data(net, 20L, 1L, missing = FALSE)
  bad <- function(col, value) {
    d[[col]][1] <- value
    d
  }
  cases <- list(
    list(bad("b", 1.5), "column b must hold non-negative whole numbers"),
    list(bad("b", -1), "column b must hold non-negative whole numbers"),
    list(bad("d", 0), "column d must be positive for the exponential model"),
    list(transform(d, c = as.character(c)), NA),
    list(local({d$c <- factor(as.character(d$c), levels = c("u", "v", "w", "z")); d$c[1] <- "z"; d}),
         "column c has values that are not among its levels \\(u, v, w\\): z"),
    list(d[, c("a", "b", "c")], "'data' has no column for d"))
  for (case in cases) {
    if (is.na(case[[2]])) expect_silent(logLik(net, case[[1]]))
    else expect_error(logLik(net, case[[1]]), case[[2]])
  }
  broken <- net
  broken@columnParameters[[3]]$probs <- broken@columnParameters[[3]]$probs[1:2, ]
  expect_error(logLik(broken, d), "the categorical parameters of node c do not fit its 3 categories")
  expect_error(hvFit(net, d, starts = 2L), "'starts': random starts are not available")
  expect_error(hvRefit(net, d), "columns carry models of their own")
})

test_that("a level no row takes gets probability 0 and the others their shares", {
  # a factor keeps its unused levels: rows 1:60 have no virginica
  d <- data.frame(x = datasets::iris$Sepal.Length[1:60], s = datasets::iris$Species[1:60])
  d$s[1] <- NA
  net <- hvBest(hvSearch(d, numCategories = 1L, maxParents = 0L, model = c(s = "categorical"),
                         progress = FALSE))
  expect_equal(drop(net@columnParameters[[2]]$probs), as.vector(table(d$s)) / 59)
})

test_that("the general path's extrapolation lets a crawling mixture reach its maximum", {
  # two categories of one variance 0.7 apart: EM's rate of convergence is
  # near 1, and unbounded extrapolated steps were refused until the fit
  # stopped 2e-5 short
  set.seed(3)
  d <- data.frame(a = c(rnorm(200, 0), rnorm(200, 0.7)))
  fit <- hvFit(linear_network(d, list(integer(0)), K = 2L), d, accelerate = TRUE,
               progress = FALSE)
  # the maximum, by plain EM of the two-component mixture run to its end
  x <- d$a
  w <- 0.5
  mu <- c(mean(x), mean(x) + 1)
  s2 <- var(x)
  for (i in 1:20000) {
    p1 <- w * dnorm(x, mu[1], sqrt(s2))
    r <- p1 / (p1 + (1 - w) * dnorm(x, mu[2], sqrt(s2)))
    w <- mean(r)
    mu <- c(sum(r * x) / sum(r), sum((1 - r) * x) / sum(1 - r))
    s2 <- (sum(r * (x - mu[1])^2) + sum((1 - r) * (x - mu[2])^2)) / length(x)
  }
  best <- sum(log(w * dnorm(x, mu[1], sqrt(s2)) + (1 - w) * dnorm(x, mu[2], sqrt(s2))))
  expect_true(attr(fit@likelihood, "fit")$converged)
  expect_lte(best - as.numeric(fit@likelihood), 2e-6)
  expect_gte(best - as.numeric(fit@likelihood), -1e-9)
})
