# Gaussian columns whose mean in each hidden category is linear in their
# Gaussian parents' values.

linear_data <- function(n, seed) {
  set.seed(seed)
  a <- rnorm(n)
  h <- rbinom(n, 1, 0.4)
  b <- ifelse(h == 1, 3 + 2 * a, -1 - a) + rnorm(n, sd = 0.5)
  c <- 0.5 * a - b + rnorm(n, sd = 0.3)
  data.frame(a = a, b = b, c = c)
}

test_that("with one category the fit is the linear Gaussian network of lm() per node", {
  d <- linear_data(300L, 1L)
  parents <- list(integer(0), 1L, c(1L, 2L))
  fit <- hvFit(linear_network(d, parents), d)
  ml <- function(f) {
    r <- residuals(f)
    sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE))
  }
  lms <- list(lm(a ~ 1, d), lm(b ~ a, d), lm(c ~ a + b, d))
  expect_equal(as.numeric(logLik(fit, d)), sum(vapply(lms, ml, 0)), tolerance = 1e-8)
  # intercept, slopes and variance per node
  expect_identical(attr(logLik(fit, d), "df"), 2 + 3 + 4)
  expect_equal(unname(fit@columnParameters[[3]]$slopes[1, ]), unname(coef(lms[[3]])[-1]),
               tolerance = 1e-8)
  expect_equal(BIC(logLik(fit, d)), -2 * sum(vapply(lms, ml, 0)) + 9 * log(300), tolerance = 1e-8)
})

test_that("with two categories EM follows EM by enumeration with weighted least squares", {
  d <- linear_data(200L, 2L)
  net <- linear_network(d, list(integer(0), 1L, c(1L, 2L)), K = 2L, variance = "category")
  net@probabilities[[2]] <- list(c(0.7, 0.3), c(0.2, 0.8))
  # the enumeration: one posterior per joint configuration, densities with
  # the parents' values in the mean
  cats <- c(2L, 2L, 2L)
  configs <- as.matrix(expand.grid(1:2, 1:2, 1:2))
  step <- function(net) {
    par <- net@columnParameters
    tabs <- lapply(1:3, function(v) matrix(unlist(net@probabilities[[v]]), ncol = 2, byrow = TRUE))
    pa <- lapply(net@parents, as.integer)
    X <- as.matrix(d)
    L <- sapply(seq_len(nrow(configs)), function(j) {
      k <- configs[j, ]
      lp <- 0
      for (v in 1:3) {
        row <- 1
        for (u in pa[[v]]) row <- (row - 1) * 2 + k[u]
        mu <- par[[v]]$mean[k[v]] + X[, pa[[v]], drop = FALSE] %*% par[[v]]$slopes[k[v], ]
        lp <- lp + log(tabs[[v]][row, k[v]]) +
          dnorm(X[, v], mu, sqrt(par[[v]]$variance[k[v]]), log = TRUE)
      }
      lp
    })
    top <- apply(L, 1, max)
    post <- exp(L - top) / rowSums(exp(L - top))
    for (v in 1:3) {
      w <- sapply(1:2, function(k) rowSums(post[, configs[, v] == k, drop = FALSE]))
      for (k in 1:2) {
        f <- lm.wfit(cbind(1, X[, pa[[v]], drop = FALSE]), X[, v], w[, k])
        par[[v]]$mean[k] <- f$coefficients[1]
        par[[v]]$slopes[k, ] <- f$coefficients[-1]
        par[[v]]$variance[k] <- sum(w[, k] * f$residuals^2) / sum(w[, k])
      }
    }
    list(loglik = sum(top + log(rowSums(exp(L - top)))), params = par)
  }
  one <- suppressWarnings(hvFit(net, d, maxIter = 1L, tol = 0))
  ref <- step(net)
  got <- lapply(one@columnParameters, function(p) lapply(p, unname))
  want <- lapply(ref$params, function(p) lapply(p, unname))
  expect_equal(got, want, tolerance = 1e-8)
  expect_equal(hvFitInfo(one)$trace[1], ref$loglik, tolerance = 1e-10)
  fit <- hvFit(net, d, maxIter = 2000L, tol = 1e-12)
  tr <- hvFitInfo(fit)$trace
  expect_true(all(diff(tr) >= -1e-9 * abs(tr[-1])))
  again <- step(fit)
  expect_equal(lapply(again$params, function(p) lapply(p, unname)),
               lapply(fit@columnParameters, function(p) lapply(p, unname)), tolerance = 1e-6)
  expect_equal(as.numeric(logLik(fit, d)), again$loglik, tolerance = 1e-10)
})

test_that("a missing child drops out of its row's likelihood; draws follow the regression", {
  d <- linear_data(100L, 3L)
  net <- hvFit(linear_network(d, list(integer(0), 1L, c(1L, 2L))), d)
  m <- d
  m$c[1:5] <- NA
  # the missing child drops out of its row's likelihood
  full <- logLik(net, d, perObservation = TRUE)
  gap <- logLik(net, m, perObservation = TRUE)
  s <- net@columnParameters[[3]]
  mu <- s$mean + as.matrix(d[1:5, 1:2]) %*% s$slopes[1, ]
  expect_equal(unname(full[1:5] - gap[1:5]),
               dnorm(d$c[1:5], drop(mu), sqrt(s$variance), log = TRUE), tolerance = 1e-10)
  expect_equal(predict(net, m)$c[1:5], unname(drop(mu)), tolerance = 1e-10)
  # draws follow the regression
  sim <- simulate(net, 4000L, seed = 1)
  expect_equal(unname(coef(lm(c ~ a + b, sim))[-1]), unname(s$slopes[1, ]), tolerance = 0.05)
})

test_that("a search with linear means fits them on the structures it proposes", {
  d <- linear_data(200L, 4L)
  res <- hvSearch(d, mean = "linear", maxParents = 2L, progress = FALSE)
  best <- hvBest(res)
  expect_identical(best@columns$mean, rep("linear", 3))
  v <- which(lengths(best@parents) > 0)[1]
  expect_identical(colnames(best@columnParameters[[v]]$slopes), names(d)[best@parents[[v]]])
  expect_equal(as.numeric(logLik(res)), as.numeric(logLik(best, d)))
  out <- capture.output(print(best))
  expect_true(any(grepl("mean linear in its Gaussian parents", out)))
})

test_that("on a linear Gaussian network the search chooses one category, the figures of lm()", {
  set.seed(5)
  n <- 600
  d <- linear_chain(n)
  d$e <- 2 * d$c + rnorm(n)
  # the two-category fits, far from the choice, need not converge fully
  res <- suppressWarnings(hvSearch(d, numCategories = 1:2, mean = "linear", progress = FALSE,
                                   refine = list(maxIter = 50L)))
  best <- hvBest(res)
  expect_true(all(lengths(best@categories) == 1L))
  ml <- function(v) {
    pa <- names(d)[as.integer(best@parents[[v]])]
    f <- lm(reformulate(if (length(pa)) pa else "1", names(d)[v]), d)
    r <- residuals(f)
    c(ll = sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE)), df = length(coef(f)) + 1)
  }
  per <- vapply(1:4, ml, numeric(2))
  fig <- summary(res)$table[summary(res)$best, ]
  expect_equal(fig$BIC, -2 * sum(per["ll", ]) + sum(per["df", ]) * log(n), tolerance = 1e-8)
  skeleton <- function(pa) sort(unlist(Map(function(p, v) if (length(p)) paste(pmin(p, v), pmax(p, v)),
                                           pa, seq_along(pa))))
  expect_identical(skeleton(lapply(best@parents, as.integer)), c("1 2", "1 3", "2 3", "3 4"))
})

test_that("a linear Gaussian network converts to bnlearn's bn.fit with the same likelihood", {
  skip_if_not_installed("bnlearn")
  d <- linear_data(150L, 6L)
  fit <- hvFit(linear_network(d, list(integer(0), 1L, c(1L, 2L))), d)
  bf <- bnlearn::as.bn.fit(fit)
  expect_equal(as.numeric(logLik(bf, d)), as.numeric(logLik(fit, d)), tolerance = 1e-10)
  expect_equal(unname(coef(bf$c)), unname(coef(lm(c ~ a + b, d))), tolerance = 1e-8)
  expect_error(bnlearn::as.bn.fit(mixed_fixture(), what = "gaussian"), "one category per node")
})

# Two clusters stretched along the diagonal, apart across it, one tighter:
# a mixture of independent columns splits them along the diagonal.
stretched_clusters <- function() {
  set.seed(3)
  h <- rbinom(400L, 1, 0.5)
  u <- rnorm(400L, sd = 3)
  w <- rnorm(400L, sd = ifelse(h == 1, 0.2, 0.6)) + ifelse(h == 1, 1, -1)
  data.frame(a = u + w, b = u - w)
}

test_that("on clusters stretched along a correlation the search reaches mclust's full-covariance mixture", {
  skip_if_not_installed("mclust")
  d <- stretched_clusters()
  vvv <- mclust::summaryMclustBIC(mclust::mclustBIC(d, G = 2, modelNames = "VVV", verbose = FALSE),
                                  d)
  # a -> b with b's category copying a's is that mixture, so the best
  # network of two categories is at least as likely
  set.seed(1)
  best <- hvBest(hvSearch(d, mean = "linear", numCategories = 2L, progress = FALSE))
  expect_gte(as.numeric(logLik(best, d)), vvv$loglik - 1e-6)
  expect_identical(best@columns$variance, c("category", "category"))
  # the start is mclust's mixture: the same posteriors up to the labels (and
  # mclust's own stopping rule, looser than 1e-8)
  z <- halvik:::.hv_mixture_posteriors(as.matrix(d), 2L)
  same <- if (cor(z[, 1], vvv$z[, 1]) > 0) vvv$z else vvv$z[, 2:1]
  expect_equal(z, same, tolerance = 1e-3, ignore_attr = TRUE)
  # a variance the call gives is kept
  set.seed(1)
  node <- hvBest(hvSearch(d, mean = "linear", variance = "node", numCategories = 2L,
                          progress = FALSE))
  expect_identical(node@columns$variance, c("node", "node"))
})
