# Nodes that share a parent's hidden category: with every node sharing along
# a full DAG of linear means and a variance per category, the network is a
# mixture of Gaussians with a full covariance each, which mclust computes
# on its own.

shared_data <- function(n = 300L, seed = 4L) {
  set.seed(seed)
  h <- rbinom(n, 1, 0.4)
  a <- rnorm(n, ifelse(h == 1, 2, -1))
  b <- ifelse(h == 1, 1 + a, -a) + rnorm(n, sd = ifelse(h == 1, 0.4, 0.8))
  c <- 0.5 * a - b * ifelse(h == 1, 1, 0.2) + rnorm(n, sd = 0.5)
  data.frame(a = a, b = b, c = c)
}

# The full-DAG network of mclust's VVV parameters `par` (mixing weights,
# means, covariances): each node's regression on the nodes before it.
shared_network <- function(d, par) {
  p <- ncol(d)
  K <- length(par$pro)
  net <- linear_network(d, lapply(seq_len(p), function(v) seq_len(v - 1L)), K = K,
                        variance = "category")
  net@probabilities[[1]] <- par$pro
  for (v in seq_len(p)) {
    pa <- seq_len(v - 1L)
    cp <- net@columnParameters[[v]]
    for (k in seq_len(K)) {
      mu <- par$mean[, k]
      S <- par$variance$sigma[, , k]
      b <- if (length(pa)) solve(S[pa, pa, drop = FALSE], S[pa, v]) else numeric(0)
      cp$mean[k] <- mu[v] - sum(b * mu[pa])
      cp$slopes[k, ] <- b
      cp$variance[k] <- S[v, v] - sum(S[v, pa] * b)
    }
    net@columnParameters[[v]] <- cp
    net@betas[[v]] <- cp$mean
  }
  halvik:::.hv_share_all(net)
}

# A fitted mixture's VVV parameters: the joint of each category's network.
shared_mixture <- function(net) {
  p <- length(net@nodes)
  K <- length(net@categories[[1]])
  mu <- matrix(0, p, K)
  S <- array(0, c(p, p, K))
  for (k in seq_len(K)) {
    for (v in seq_len(p)) {
      par <- net@columnParameters[[v]]
      pa <- seq_len(v - 1L)
      b <- par$slopes[k, ]
      mu[v, k] <- par$mean[k] + sum(b * mu[pa, k])
      S[v, pa, k] <- S[pa, v, k] <- if (length(pa)) drop(b %*% S[pa, pa, k]) else numeric(0)
      S[v, v, k] <- sum(b * S[pa, v, k]) + par$variance[k]
    }
  }
  list(pro = unlist(net@probabilities[[1]]), mean = mu, sigma = S)
}

vvv_parameters <- function(d, K) {
  skip_if_not_installed("mclust")
  bic <- mclust::mclustBIC(d, G = K, modelNames = "VVV", verbose = FALSE)
  mclust::summaryMclustBIC(bic, d)$parameters
}

test_that("a full DAG of shared categories is mclust's full-covariance mixture", {
  d <- shared_data()
  par <- vvv_parameters(d, 2L)
  net <- shared_network(d, par)
  expect_equal(halvik:::.hv_shares(net), c(0L, 1L, 1L))
  ll <- logLik(net, d)
  expect_equal(as.numeric(logLik(net, d, perObservation = TRUE)),
               mclust::dens(data = d, modelName = "VVV", parameters = par, logarithm = TRUE),
               tolerance = 1e-8)
  # no table entry of a sharing node is free: mclust's count
  expect_identical(attr(ll, "df"), mclust::nMclustParams("VVV", d = 3L, G = 2L))
  z <- mclust::estepVVV(data = d, parameters = par)$z
  post <- hvPosterior(net, d)
  for (v in 1:3)
    expect_equal(post[[v]], z, tolerance = 1e-8, ignore_attr = TRUE)
  # a missing value's prediction: the posterior-weighted conditional mean
  # of each component given the row's observed values
  gap <- d[1:5, ]
  gap$b[c(1, 3)] <- NA
  gap$c[5] <- NA
  want <- as.matrix(gap)
  for (i in which(!stats::complete.cases(gap))) {
    o <- which(!is.na(gap[i, ]))
    m <- which(is.na(gap[i, ]))
    xo <- unlist(gap[i, o])
    lw <- vapply(1:2, function(k) log(par$pro[k]) +
      mclust::dmvnorm(matrix(xo, 1), par$mean[o, k], par$variance$sigma[o, o, k], log = TRUE), 0)
    w <- exp(lw - max(lw)) / sum(exp(lw - max(lw)))
    want[i, m] <- Reduce(`+`, lapply(1:2, function(k) {
      S <- par$variance$sigma[, , k]
      w[k] * (par$mean[m, k] + S[m, o, drop = FALSE] %*% solve(S[o, o], xo - par$mean[o, k]))
    }))
  }
  expect_equal(as.matrix(predict(net, gap, type = "response")), want, tolerance = 1e-8,
               ignore_attr = TRUE)
  set.seed(9)
  draws <- as.matrix(simulate(net, 20000L))
  mix <- shared_mixture(net)
  centre <- drop(mix$mean %*% mix$pro)
  spread <- Reduce(`+`, lapply(1:2, function(k)
    mix$pro[k] * (mix$sigma[, , k] + tcrossprod(mix$mean[, k] - centre))))
  expect_equal(colMeans(draws), centre, tolerance = 0.05, ignore_attr = TRUE)
  expect_equal(cov(draws), spread, tolerance = 0.05, ignore_attr = TRUE)
})

test_that("EM keeps a shared category's table the identity and reaches mclust's EM", {
  d <- shared_data(seed = 5L)
  par <- vvv_parameters(d, 2L)
  # a start away from the optimum: the components' means pulled together
  par$mean <- par$mean * 0.5 + rowMeans(par$mean) * 0.5
  start <- shared_network(d, par)
  ref <- mclust::emVVV(data = d, parameters = par,
                    control = mclust::emControl(tol = c(1e-12, 1e-12), itmax = c(5000L, 5000L)))
  for (accelerate in c(FALSE, TRUE)) {
    fit <- hvFit(start, d, tol = 1e-13, maxIter = 5000L, accelerate = accelerate)
    expect_identical(fit@probabilities[2:3], start@probabilities[2:3])
    tr <- hvFitInfo(fit)$trace
    expect_true(all(diff(tr) >= -1e-9 * abs(tr[-1])))
    expect_equal(hvFitInfo(fit)$loglik, ref$loglik, tolerance = 1e-7)
    got <- shared_mixture(fit)
    expect_equal(got$mean, ref$parameters$mean, tolerance = 1e-4, ignore_attr = TRUE)
    expect_equal(got$sigma, ref$parameters$variance$sigma, tolerance = 1e-4, ignore_attr = TRUE)
  }
})

test_that("a share must name a parent of the same count with the identity table", {
  d <- shared_data(60L)
  net <- shared_network(d, vvv_parameters(d, 2L))
  loose <- net
  loose@probabilities[[3]][[1]][[2]] <- c(0.5, 0.5)
  stranger <- net
  stranger@shares[2] <- 3L
  cases <- list(
    list(loose, "node c shares the hidden category of its parent a, so its table must be the identity"),
    list(stranger, "node b shares the hidden category of node c, which is not one of its parents"))
  for (case in cases)
    expect_error(logLik(case[[1]], d), case[[2]], fixed = TRUE)
  # a parent of another count
  three <- linear_network(d, list(integer(0), 1L, 1:2), K = 2L)
  three@categories[[1]] <- paste0("C", 1:3)
  three@shares <- c(0L, 1L, 0L)
  expect_error(halvik:::.hv_check_shares(three),
               "node b shares the hidden category of its parent a, which has 3 categories, not 2",
               fixed = TRUE)
  expect_output(print(net), "shares the hidden category of a")
  expect_identical(summary(net)$structure$shares, c("", "a", "a"))
  expect_identical(unique(coef(net)$shares), c("", "a"))
})

test_that("a node that loses the parent it shares with gets a free table from its marginal", {
  d <- shared_data(60L)
  net <- shared_network(d, vvv_parameters(d, 2L))
  # c keeps a and gains nothing free; b loses a, its only parent
  restructure <- function(net, parents)
    halvik:::.hv_reshape_slopes(halvik:::.hv_restructure(net, parents, "mixed"))
  moved <- restructure(net, list(integer(0), integer(0), 1:2))
  expect_equal(halvik:::.hv_shares(moved), c(0L, 0L, 1L))
  expect_equal(unlist(moved@probabilities[[2]]), unlist(net@probabilities[[1]]))
  expect_identical(moved@probabilities[[3]], net@probabilities[[3]])
  # b's table is free again: K - 1 entries more, one slope fewer per category
  expect_identical(moved@complexity - net@complexity, 1L - 2L)
  halvik:::.hv_check_general(moved)
  # a share along an arc the climb keeps survives the loss of another parent
  fewer <- restructure(net, list(integer(0), 1L, 1L))
  expect_identical(fewer@shares, net@shares)
  expect_silent(halvik:::.hv_check_general(fewer))
})

test_that("on a full-covariance mixture the search chooses shared categories, as likely as mclust", {
  d <- shared_data(400L, 6L)
  bic <- mclust::mclustBIC(d, G = 1:3, modelNames = "VVV", verbose = FALSE)
  vvv <- mclust::summaryMclustBIC(bic, d)
  set.seed(1)
  res <- hvSearch(d, mean = "linear", numCategories = 1:3, progress = FALSE)
  best <- hvBest(res)
  expect_identical(lengths(best@categories), rep(vvv$G, 3L))
  expect_true(all(halvik:::.hv_shares(best)[lengths(best@parents) > 0L] > 0L))
  # at most mclust's parameters, at least its likelihood
  ll <- logLik(best, d)
  expect_lte(attr(ll, "df"), mclust::nMclustParams("VVV", d = 3L, G = vvv$G))
  expect_gte(as.numeric(ll), vvv$loglik - 1e-6)
  # whatever the climb did to them, every network's shares hold
  for (net in res)
    expect_silent(halvik:::.hv_check_general(net))
})

test_that("a linear mean's variance at its floor is a collapse, whatever its intercepts", {
  d <- shared_data(60L)
  net <- linear_network(d, list(integer(0), 1L, 1:2), K = 2L, variance = "category")
  x <- as.matrix(d)
  floor <- 1e-10 * var(d$c)
  net@columnParameters[[3]]$mean <- c(0, 0.01)
  net@columnParameters[[3]]$variance <- c(floor, 1e-3)
  fig <- halvik:::.hv_figures(list(net), -100, 60L, 60L, data = x)
  expect_identical(fig$collapsed, "c")
  expect_true(is.na(fig$BIC))
})

test_that("the share climb makes the shares that lower BIC, reaching mclust's mixture", {
  d <- shared_data(400L, 6L)
  x <- as.matrix(d)
  start <- linear_network(d, list(integer(0), 1L, 1:2), K = 2L, variance = "category")
  start@probabilities[[1]] <- c(0.4, 0.6)
  start@probabilities[[2]] <- list(c(0.8, 0.2), c(0.3, 0.7))
  start@probabilities[[3]] <- list(list(c(0.7, 0.3), c(0.4, 0.6)), list(c(0.5, 0.5), c(0.2, 0.8)))
  free <- hvFit(start, d, tol = 1e-10, maxIter = 2000L)
  floors <- halvik:::.hv_column_floors(x, free@columns)
  got <- halvik:::.hv_share_climb(free, x, floors, list(tol = 1e-10, maxIter = 2000L), log(400),
                                  halvik:::.hv_collapse_scale(x))
  expect_identical(halvik:::.hv_shares(got), c(0L, 1L, 1L))
  vvv <- mclust::summaryMclustBIC(mclust::mclustBIC(d, G = 2L, modelNames = "VVV",
                                                    verbose = FALSE), d)
  # mclust's EM carried on to a tight tolerance
  ref <- mclust::emVVV(data = d, parameters = vvv$parameters,
                       control = mclust::emControl(tol = c(1e-12, 1e-12), itmax = c(5000L, 5000L)))
  expect_equal(hvFitInfo(got)$loglik, ref$loglik, tolerance = 1e-8)
  expect_lt(BIC(logLik(got, d)), BIC(logLik(free, d)))
})
