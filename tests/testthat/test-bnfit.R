# Hand-off to bnlearn: a one-category Gaussian network as a Gaussian
# bn.fit of the same log-likelihood, any network's hidden categories as a
# discrete bn.fit of the same tables.

test_that("a one-category Gaussian network is a Gaussian bn.fit of the same log-likelihood", {
  skip_if_not_installed("bnlearn")
  x <- datasets::iris[, 1:4]
  # the closed-form maximum likelihood of independent normals, in plain R
  ml <- sum(vapply(x, function(v) sum(dnorm(v, mean(v), sqrt(mean((v - mean(v))^2)), log = TRUE)),
                   numeric(1)))
  white <- data.frame(from = c("Petal.Length", "Sepal.Length"), to = c("Petal.Width", "Petal.Width"))
  nets <- list(plain = hvSearch(x, 1L)[[1]], arcs = hvSearch(x, 1L, whitelist = white)[[1]],
               perCategory = hvSearch(x, 1L, variance = "category")[[1]])
  for (k in names(nets)) {
    g <- bnlearn::as.bn.fit(nets[[k]])
    expect_s3_class(g, "bn.fit.gnet")
    expect_equal(logLik(g, x), ml, tolerance = 1e-10, info = k)
    theirs <- bnlearn::arcs(bnlearn::bn.net(g))
    mine <- halvik:::.hv_edges(nets[[k]])
    expect_setequal(paste(theirs[, 1], theirs[, 2]), paste(mine$from, mine$to))
  }
  expect_setequal(bnlearn::parents(bnlearn::as.bn.fit(nets$arcs), "Petal.Width"),
                   c("Petal.Length", "Sepal.Length"))
  # with linear means: a linear Gaussian network, bnlearn's own fit of the
  # same structure (least squares) and the same log-likelihood
  set.seed(42)
  lin <- hvBest(quiet_unsettled(hvSearch(x, 1L, mean = "linear", maxParents = 2L)))
  g <- bnlearn::as.bn.fit(lin)
  theirs <- bnlearn::bn.fit(bnlearn::bn.net(g), x)
  for (v in names(x))
    expect_equal(g[[v]]$coefficients, theirs[[v]]$coefficients[names(g[[v]]$coefficients)],
                 tolerance = 1e-6, info = v)
  expect_equal(logLik(g, x), as.numeric(logLik(lin, x)), tolerance = 1e-8)
  expect_error(bnlearn::as.bn.fit(hvSearch(round(x), 1L, model = "poisson")[[1]], what = "gaussian"),
               "one category per node under the Gaussian model")
})

test_that("any network's hidden categories go over as a discrete bn.fit with the same tables", {
  skip_if_not_installed("bnlearn")
  net <- em_net("Gaus", seed = 41)   # x3 has parents x1 (2 categories) and x2 (3)
  d <- bnlearn::as.bn.fit(net)
  expect_s3_class(d, "bn.fit.dnet")
  p <- d$x3$prob
  expect_identical(names(dimnames(p)), c("x3", "x1", "x2"))
  for (a in 1:2) for (b in 1:3)
    expect_equal(as.vector(p[, a, b]), net@probabilities[[3]][[a]][[b]], info = paste(a, b))
  expect_equal(as.vector(d$x2$prob[, 2]), net@probabilities[[2]][[2]])
  expect_equal(as.vector(d$x1$prob), net@probabilities[[1]])
  # the tables bnlearn holds give the network's marginal of x3 (x2's
  # parent is x1)
  marginal <- numeric(2)
  for (a in 1:2) for (b in 1:3)
    marginal <- marginal + p[, a, b] * d$x1$prob[a] * d$x2$prob[b, a]
  expect_equal(unname(marginal), as.vector(hvMarginal(net, "x3")), tolerance = 1e-12)
  fit <- iris_search()
  expect_identical(bnlearn::as.bn.fit(fit, what = "categories"),
                   bnlearn::as.bn.fit(hvBest(fit)))
})
