# The Gaussian model with a variance for every hidden category: how users
# name it, what its networks carry, its complexity, its fits against plain
# EM, draws, and what it does with a category that collapses.

# Two clusters of very different spread in `a`, and `b` following a's
# category: the data the model is for.
spread_data <- function(n = 400L, seed = 3L) {
  set.seed(seed)
  s <- sample(0:1, n, replace = TRUE, prob = c(0.4, 0.6))
  t <- ifelse(runif(n) < 0.85, s, 1L - s)
  cbind(a = ifelse(s == 1L, rnorm(n, 6, 2), rnorm(n, 0, 0.3)),
        b = ifelse(t == 1L, rnorm(n, -3, 0.5), rnorm(n, 2, 1.5)))
}

test_that("variance = \"category\" names the model; other values and models are refused", {
  expect_identical(halvik:::.hv_model_word("gaussian"), "Gaus")
  expect_identical(halvik:::.hv_model_word("gauss", variance = "node"), "Gaus")
  expect_identical(halvik:::.hv_model_word("gaussian", variance = "category"), "Vgaus")
  expect_identical(halvik:::.hv_model_word("Vgaus"), "Vgaus")
  expect_error(halvik:::.hv_model_word("gaussian", variance = "per node"),
               "'variance' must be \"node\" or \"category\" for the Gaussian model")
  expect_error(halvik:::.hv_model_word("poisson", variance = "category"),
               "'variance' applies to the Gaussian model only")
  x <- spread_data(60L)
  expect_error(hvSearch(x, variance = "sometimes"), "'variance' must be")
  expect_error(hvSearch(abs(x), model = "poisson", variance = "node"), "applies to the Gaussian")
})

test_that("a search fits a variance per category, counted in the complexity", {
  x <- spread_data()
  res <- hvSearch(x, variance = "category", maxParents = 1L, emIterations = 40L,
                  progress = FALSE)
  expect_identical(attr(res, "model"), "gaussian")
  expect_identical(attr(res, "variance"), "category")
  expect_identical(summary(res)$variance, "category")
  base <- res[[1]]
  # per node: 2 means, 2 variances, 1 free table entry
  expect_identical(base@complexity, 10L)
  expect_identical(lengths(base@variances), c(2L, 2L))
  expect_identical(base@sigmas, c(0, 0))
  chain <- res[[length(res)]]
  expect_identical(chain@parents, list(NULL, 1L))
  # one more free entry in b's table, now a row per category of a
  expect_identical(chain@complexity, 11L)
  ll <- logLik(chain, x)
  expect_identical(attr(ll, "df"), 11)
  # the narrow and the wide cluster of a are told apart
  va <- chain@variances[[1]][order(chain@betas[[1]])]
  expect_lt(abs(va[1] - 0.09) / 0.09, 0.4)
  expect_lt(abs(va[2] - 4) / 4, 0.3)
  cf <- coef(chain)
  expect_identical(cf$variance, unlist(chain@variances))
  expect_output(print(chain), "Gaussian \\(variance per category\\) mixture network: 2 nodes")
  expect_output(print(chain), "variance")
  expect_output(print(res), "variance per category")
  # a variance per category fits these data better than a shared one, by BIC
  shared <- hvSearch(x, maxParents = 1L, emIterations = 40L, progress = FALSE)
  expect_lt(BIC(logLik(chain, x)), BIC(logLik(shared[[length(shared)]], x)))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(chain))
  expect_silent(plot(res))
  # several counts: the one-category baseline is of the model too
  counts <- suppressWarnings(hvSearch(x, numCategories = 1:2, variance = "category",
                                      maxParents = 1L, emIterations = 10L, progress = FALSE))
  expect_identical(attr(counts, "variance"), "category")
  one <- counts[[1]]
  expect_identical(one@model, "Vgaus")
  expect_identical(one@complexity, 4L)
  expect_equal(as.numeric(logLik(one, x)), as.numeric(one@likelihood), tolerance = 1e-10)
  expect_silent(plot(counts))
})

test_that("without parents the search is plain EM and reaches the mixture's maximum", {
  e <- datasets::faithful$eruptions
  # stopDelta = 0 asks for every iteration, which the search reports
  expect_warning(res <- hvSearch(cbind(e = e, f = e), variance = "category", maxParents = 0L,
                                 emIterations = 300L, stopDelta = 0, progress = FALSE),
                 "still changing")
  net <- res[[1]]
  ref <- plain_em(e, 2L, 300L, "Vgaus")
  expect_equal(net@betas[[1]], ref$beta, tolerance = 1e-9)
  expect_equal(net@variances[[1]], ref$sigma, tolerance = 1e-9)
  expect_equal(net@probabilities[[1]], ref$prob, tolerance = 1e-9)
  # both columns are the same variable: half the log-likelihood is its own
  half <- as.numeric(logLik(net, cbind(e = e, f = e))) / 2
  expect_lt(abs(half - -276.36), 1e-4)
  mix <- sum(log(ref$prob[1] * dnorm(e, ref$beta[1], sqrt(ref$sigma[1])) +
                 ref$prob[2] * dnorm(e, ref$beta[2], sqrt(ref$sigma[2]))))
  expect_equal(half, mix, tolerance = 1e-10)
  skip_if_not_installed("mclust")
  # mclust's univariate model with unequal variances stops a little short
  # of the maximum (its tolerance), never above it
  bic <- mclust::mclustBIC(e, G = 2, modelNames = "V", verbose = FALSE)
  peer <- mclust::summaryMclustBIC(bic, e)$loglik
  expect_gt(half, peer - 1e-8)
  expect_lt(half - peer, 1e-2)
})

test_that("every network the package writes reads back the same, in every model", {
  x <- abs(spread_data(150L)) + 0.1
  runs <- list(Gaus = list(model = "gaussian"), Pois = list(model = "poisson"),
               Exp = list(model = "exponential"),
               Vgaus = list(model = "gaussian", variance = "category"))
  for (word in names(runs)) {
    input <- if (word == "Pois") round(x) else x
    # a short search: whether its EM settled does not matter here
    res <- suppressWarnings(do.call(hvSearch, c(list(input, maxParents = 1L, emIterations = 5L,
                                                     progress = FALSE), runs[[word]])))
    # The Poisson and exponential writers write the sum of the node
    # log-likelihoods, which a network read from an object does not hold.
    # A fitted network's fit report is R's own, kept with the likelihood.
    same <- function(again, net) {
      attr(net@likelihood, "fit") <- NULL
      if (word %in% c("Pois", "Exp"))
        again@likelihood <- net@likelihood
      expect_identical(again, net, info = word)
    }
    for (net in res) {
      again <- hv_rewrite(net, word)
      again@nodes <- net@nodes
      same(again, net)
      # the three models with one variance (or none) per node keep the slot
      # empty, as objects made before it existed had no such slot
      expect_identical(length(net@variances) > 0L, word == "Vgaus", info = word)
    }
    refit <- hvRefit(res[[length(res)]], input)
    expect_identical(refit@model, word)
    same(hv_rewrite(refit, word), refit)
  }
})

test_that("the reader takes the variances from their slot and checks them", {
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
                    betas = list(c(0, 5), c(-3, 3)), sigmas = c(0, 0), nodes = c("a", "b"),
                    model = "Vgaus", variances = list(c(0.5, 2), c(1, 4)))
  x <- cbind(a = c(0.2, 4, NA), b = c(NA, 2, -3))
  # by hand: P(a, b) summed over both categories of both nodes
  joint <- function(a, b) {
    pa <- c(0.3, 0.7)
    pb <- rbind(c(0.9, 0.1), c(0.2, 0.8))
    total <- 0
    for (i in 1:2) for (j in 1:2)
      total <- total + pa[i] * pb[i, j] *
        (if (is.na(a)) 1 else dnorm(a, c(0, 5)[i], sqrt(c(0.5, 2)[i]))) *
        (if (is.na(b)) 1 else dnorm(b, c(-3, 3)[j], sqrt(c(1, 4)[j])))
    log(total)
  }
  expect_equal(logLik(net, x, perObservation = TRUE),
               mapply(joint, x[, 1], x[, 2]), tolerance = 1e-12)
  short <- net
  short@variances <- list(c(0.5, 2))
  expect_error(logLik(short, x), "no mean or no positive variance")
  bad <- net
  bad@variances[[2]] <- c(1, -4)
  expect_error(logLik(bad, x), "network slot \"variances\", node \"b\": variance 2 is -4")
  odd <- net
  odd@variances[[1]] <- 0.5
  expect_error(logLik(odd, x), "\"variances\": element 1 must be a numeric vector with at least 2")
  zero <- net
  zero@variances[[1]] <- c(0.5, 0)
  expect_error(logLik(zero, x), "node a has no mean or no positive variance")
})

test_that("draws follow each category's own spread", {
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.5, 0.5), list(c(1, 0), c(0, 1))),
                    betas = list(c(0, 100), c(-50, 50)), sigmas = c(0, 0), nodes = c("a", "b"),
                    model = "Vgaus", variances = list(c(0.25, 9), c(1, 16)))
  set.seed(12)
  x <- hvSimulate(net, 20000)
  low <- x[, "a"] < 50
  # the module's 15-bit uniforms spread sample variances a little wider
  expect_equal(c(var(x[low, "a"]), var(x[!low, "a"])), c(0.25, 9), tolerance = 0.08)
  expect_equal(c(var(x[low, "b"]), var(x[!low, "b"])), c(1, 16), tolerance = 0.08)
  expect_equal(c(mean(x[low, "b"]), mean(x[!low, "b"])), c(-50, 50), tolerance = 0.01)
  set.seed(5)
  one <- simulate(net, 3)
  set.seed(5)
  expect_identical(simulate(net, 3), one)
})

test_that("a category that collapses onto one value is floored and named", {
  set.seed(9)
  # b's two clusters are far apart, so that the fits settle quickly
  x <- cbind(a = c(rep(0, 50), rnorm(150, 20, 1)), b = c(rnorm(100, -5), rnorm(100, 5)))
  res <- NULL
  expect_warning(res <- hvSearch(x, variance = "category", maxParents = 1L, emIterations = 20L,
                                 progress = FALSE),
                 "a category variance of a \\(onto 0\\) collapsed to its floor.*one variance per node")
  net <- res[[1]]
  v <- net@variances[[1]]
  # the floor: 1e-10 of the variance of the values, never 0
  expect_equal(min(v), 1e-10 * mean((x[, 1] - mean(x[, 1]))^2), tolerance = 1e-12)
  expect_true(all(vapply(res, function(n) is.finite(n@likelihood), TRUE)))
  expect_true(all(is.finite(logLik(net, x, perObservation = TRUE))))
  expect_output(print(net), "not to be trusted: a category variance of a collapsed")
})

test_that("hvFit reaches the maximum of faithful's eruptions, as mclust's \"V\" model", {
  e <- cbind(eruptions = datasets::faithful$eruptions)
  start <- hv_fixture(parents = list(NULL), probabilities = list(c(0.35, 0.65)),
                      betas = list(c(2, 4.3)), sigmas = 0, nodes = "eruptions",
                      model = "Vgaus", variances = list(c(0.06, 0.2)))
  fit <- hvFit(start, e, tol = 1e-12)
  info <- hvFitInfo(fit)
  expect_true(info$converged)
  expect_lt(abs(info$loglik - -276.36), 1e-4)
  expect_lt(abs(as.numeric(logLik(fit, e)) - info$loglik), 1e-9)
  expect_gte(min(diff(info$trace)), -1e-9)
  # the shared variance reaches the peer's "E" fit, 11 lower
  shared <- hvFit(hv_fixture(parents = list(NULL), probabilities = list(c(0.35, 0.65)),
                             betas = list(c(2, 4.3)), sigmas = 0.15, nodes = "eruptions"),
                  e, tol = 1e-12)
  expect_lt(abs(hvFitInfo(shared)$loglik - -287.29), 1e-2)
  expect_lt(BIC(logLik(fit, e)), BIC(logLik(shared, e)))
  expect_equal(BIC(logLik(fit, e)), 580.8, tolerance = 1e-4)
  skip_if_not_installed("mclust")
  bic <- mclust::mclustBIC(e[, 1], G = 2, modelNames = "V", verbose = FALSE)
  peer <- mclust::summaryMclustBIC(bic, e[, 1])
  expect_gt(info$loglik, peer$loglik - 1e-8)
  expect_equal(sort(fit@variances[[1]]), sort(peer$parameters$variance$sigmasq),
               tolerance = 1e-2)
})

test_that("hvFit floors a category that collapses onto one value, naming the variable", {
  set.seed(21)
  x <- cbind(a = c(rep(3, 12), rnorm(88, 10, 2)), b = rnorm(100))
  net <- hv_fixture(parents = list(NULL, NULL), probabilities = list(c(0.2, 0.8), c(0.5, 0.5)),
                    betas = list(c(3.1, 9), c(-1, 1)), sigmas = c(0, 0), nodes = c("a", "b"),
                    model = "Vgaus", variances = list(c(0.1, 4), c(1, 1)))
  expect_warning(fit <- hvFit(net, x), "a category variance of a collapsed onto equal values")
  expect_identical(hvFitInfo(fit)$floored, "a")
  expect_equal(min(fit@variances[[1]]), 1e-10 * mean((x[, 1] - mean(x[, 1]))^2))
  expect_true(is.finite(hvFitInfo(fit)$loglik))
  expect_output(print(fit), "not to be trusted: a category variance of a collapsed")
})

test_that("prediction, refitting and node log-likelihoods weigh categories by their own densities", {
  pa <- c(0.3, 0.7)
  tb <- rbind(c(0.9, 0.1), c(0.2, 0.8))
  mu <- list(c(0, 5), c(-3, 3))
  v <- list(c(0.5, 2), c(1, 4))
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(pa, list(tb[1, ], tb[2, ])),
                    betas = mu, sigmas = c(0, 0), nodes = c("a", "b"),
                    model = "Vgaus", variances = v)
  dens <- function(x, i) sapply(1:2, function(k) dnorm(x, mu[[i]][k], sqrt(v[[i]][k])))
  rows <- function(w) w / rowSums(w)
  # a missing child: its mixture mean under the parent's posterior
  x <- cbind(a = c(0.2, 4, 2.4), b = NA)
  qa <- rows(dens(x[, 1], 1) * rep(pa, each = 3))
  expect_equal(hvPredict(net, x)[, "b"], drop(qa %*% tb %*% mu[[2]]), tolerance = 1e-12)
  y <- cbind(a = c(0.1, 0.3, 5, 6, 4, -0.2), b = c(-3, -2.5, 3, 2, 4, -3))
  da <- dens(y[, 1], 1)
  db <- dens(y[, 2], 2)
  # node log-likelihoods: expected complete-data log-likelihood, the child's
  # under the joint posterior of its parent's category and its own
  qa <- rows(da * rep(pa, each = 6))
  root <- sum(qa * (rep(log(pa), each = 6) + log(da)))
  child <- sum(vapply(1:6, function(j) {
    w <- outer(pa * da[j, ], db[j, ]) * tb
    w <- w / sum(w)
    sum(w * (log(tb) + rep(log(db[j, ]), each = 2)))
  }, 0))
  expect_equal(unname(hvNodeLoglik(net, y)), c(root, child), tolerance = 1e-10)
  flat <- net
  flat@variances[[2]][1] <- 0
  expect_error(hvNodeLoglik(flat, y), "node b has no mean or no positive variance")
  # refitting: the root's table from the sums of its densities, the child's
  # rows from its densities under the parent's posterior (from the refitted
  # root), then the child's means and variances from its own posterior
  refit <- hvRefit(net, y)
  pa2 <- colSums(da) / sum(da)
  qa2 <- rows(da * rep(pa2, each = 6))
  tb2 <- t(vapply(1:2, function(m) {
    e <- colSums(db * qa2[, m])
    e / sum(e)
  }, numeric(2)))
  qb <- rows(db * rep(drop(pa2 %*% tb2), each = 6))
  W <- colSums(qb)
  mb <- colSums(qb * y[, 2]) / W
  expect_equal(refit@probabilities[[1]], pa2, tolerance = 1e-10)
  expect_equal(unlist(refit@probabilities[[2]]), c(t(tb2)), tolerance = 1e-10)
  expect_equal(refit@betas, list(mu[[1]], mb), tolerance = 1e-10)
  expect_equal(refit@variances, list(v[[1]], colSums(qb * outer(y[, 2], mb, "-")^2) / W),
               tolerance = 1e-10)
})

test_that("restarts follow set.seed and keep per complexity the better network", {
  x <- spread_data(300L)
  run <- function(starts)
    suppressWarnings(hvSearch(x, variance = "category", maxParents = 1L, emIterations = 10L,
                              starts = starts, refine = FALSE, progress = FALSE))
  plain <- run(1L)
  set.seed(8)
  more <- run(3L)
  set.seed(8)
  expect_identical(run(3L), more)
  cx <- function(res) vapply(res, function(n) n@complexity, integer(1))
  expect_true(all(cx(plain) %in% cx(more)))
  for (k in seq_along(plain))
    expect_gte(more[[match(cx(plain)[k], cx(more))]]@likelihood, plain[[k]]@likelihood)
  expect_true(all(vapply(more, function(n) n@model == "Vgaus" && all(unlist(n@variances) > 0),
                         TRUE)))
})

test_that("the order search keeps the variance per category in every network it returns", {
  x <- spread_data(300L)[, c("b", "a")]
  res <- hvOrderSearch(x, variance = "category", maxParents = 1L, maxRounds = 2L)
  expect_identical(attr(res, "variance"), "category")
  expect_true(all(vapply(res, function(n) n@model == "Vgaus" && length(n@variances) == 2L,
                         TRUE)))
  best <- hvBest(res)
  expect_identical(best@model, "Vgaus")
  expect_equal(attr(logLik(best, x), "df"), best@complexity)
})

test_that("the order search fits and scores its networks with a variance per category", {
  x <- spread_data(300L)[, c("b", "a")]
  search <- function(cluster) {
    set.seed(5)
    hvOrderSearch(x, variance = "category", maxParents = 1L, maxRounds = 1L, cluster = cluster)
  }
  res <- search(NULL)
  fig <- attr(res, "figures")
  for (k in seq_along(res)) {
    s <- em_state(res[[k]])
    e <- em_expect(s, x, "Vgaus")
    expect_equal(fig$observed[k], e$loglik, tolerance = 1e-8)
    # fitted under this model, each network is a fixed point of its EM
    expect_lt(em_expect(em_maximise(s, x, e, "Vgaus"), x, "Vgaus")$loglik - e$loglik, 1e-4)
  }
  # the fits of a backend's tasks carry the model as well
  expect_identical(search(function(X, FUN) lapply(X, FUN)), res)
})
