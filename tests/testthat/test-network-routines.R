# The four network routines behind hvSampleC, hvPredictC, hvSetProbabilityC
# and hvNodeLoglikC.

# The largest single-precision magnitude, negated, built exactly.
missing_loglik <- -(2 - 2^-23) * 2^127

# Three roots with one category each, means 1, 2, 3 and variance 0: every
# draw is exact, so the layout of the result is visible.
hv_constant3 <- function() {
  hv_fixture(parents = list(NULL, NULL, NULL), probabilities = list(1, 1, 1),
             betas = list(1, 2, 3), sigmas = c(0, 0, 0))
}

test_that("argument tests come in order, each with its message", {
  net <- hv_net3()
  m <- matrix(0, 3, 2)
  cases <- list(
    list(quote(hv_call("hvSampleC", net, "Gaus", 5)), "rNumSamples should be integer"),
    list(quote(hv_call("hvSampleC", net, "bad", 5)), "rNumSamples should be integer"),
    list(quote(hv_call("hvSampleC", net, "gaus", 5L)), "Wrong model"),
    list(quote(hv_call("hvSampleC", net, "Gaus", integer(0))), "rNumSamples"),
    list(quote(hv_call("hvPredictC", net, "bad", 1:3)), "rSamples is not a matrix"),
    list(quote(hv_call("hvPredictC", net, "Poi", m)), "Wrong model"),
    list(quote(hv_call("hvSetProbabilityC", net, "bad", 1:3)), "rSamples is not a matrix"),
    list(quote(hv_call("hvSetProbabilityC", net, 1, m)), "Wrong model"),
    list(quote(hv_call("hvNodeLoglikC", net, "bad", NULL, 1:3, 1:3)),
         "rSamples should be a matrix"),
    list(quote(hv_call("hvNodeLoglikC", net, "bad", NULL, m, 1:3)),
         "rPerturbations should be a vector"),
    list(quote(hv_call("hvNodeLoglikC", net, "bad", NULL, m, NULL)), "rNodes should be a vector"),
    list(quote(hv_call("hvNodeLoglikC", net, "", 1L, m, m)), "Wrong model"))
  for (case in cases) {
    start <- netcounter()
    err <- expect_balanced(eval(case[[1]]))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
    expect_identical(netcounter(), start)
  }
})

test_that("samples matrices must have one row per node and fit 32 bits", {
  net <- hv_net3()
  two_rows <- matrix(0, 2, 3)
  calls <- list(quote(hv_call("hvPredictC", net, "Gaus", two_rows)),
                quote(hv_call("hvSetProbabilityC", net, "Pois", two_rows)),
                quote(hv_call("hvNodeLoglikC", net, "Exp", 1L, two_rows, NULL)))
  for (call in calls) {
    start <- netcounter()
    err <- expect_balanced(eval(call))
    expect_match(conditionMessage(err), "rSamples has 2 rows but the network has 3 nodes",
                 fixed = TRUE)
    expect_identical(netcounter(), start)
  }
  start <- netcounter()
  err <- expect_balanced(hv_call("hvSampleC", net, "Gaus", .Machine$integer.max))
  expect_match(conditionMessage(err), "rNumSamples is too large")
  expect_identical(netcounter(), start)
})

test_that("sampling fills one column per observation", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- hv_constant3()
    if (model == "Vgaus") net@variances <- list(0, 0, 0)
    out <- expect_balanced(hv_call("hvSampleC", net, model, 4L))
    if (model %in% c("Gaus", "Vgaus")) expect_identical(out, rep(c(1, 2, 3), 4))
    expect_length(out, 12)
    expect_null(dim(out))
  }
  expect_null(hv_call("hvSampleC", hv_constant3(), "Gaus", 0L))
  expect_null(hv_call("hvSampleC", hv_constant3(), "Gaus", -3L))
  bad <- hv_constant3()
  bad@betas <- bad@betas[1:2]
  expect_null(expect_balanced(hv_call("hvSampleC", bad, "Gaus", 4L)))
  expect_identical(hv_call("hvSampleC", hv_root(5, 1, 0), "Gaus", 3L), c(5, 5, 5))
})

test_that("set.seed reproduces every draw", {
  net <- hv_net3()
  set.seed(7)
  a <- hv_call("hvSampleC", net, "Gaus", 50L)
  set.seed(7)
  b <- hv_call("hvSampleC", net, "Gaus", 50L)
  expect_identical(a, b)
  expect_false(identical(a, hv_call("hvSampleC", net, "Gaus", 50L)))
})

# hv_net3 as a network of `model`: for the model with a variance per
# category, each node's categories spread differently.
net3_of <- function(model) {
  if (model != "Vgaus")
    return(hv_net3())
  hv_net3(model = "Vgaus", variances = list(c(1, 0.5), c(2, 1, 0.25), c(0.5, 1, 1.5, 2)))
}

# Mean and variance of each node's mixture, computed from the fixture's
# tables: V1's categories directly, V2's and V3's by summing over parents.
mixture_moments <- function(model) {
  net <- net3_of(model)
  p1 <- net@probabilities[[1]]
  p2 <- p1[1] * net@probabilities[[2]][[1]] + p1[2] * net@probabilities[[2]][[2]]
  p3 <- numeric(4)
  for (a in 1:2) for (b in 1:3)
    p3 <- p3 + p1[a] * net@probabilities[[2]][[a]][b] * net@probabilities[[3]][[a]][[b]]
  probs <- list(p1, p2, p3)
  betas <- net@betas
  if (!(model %in% c("Gaus", "Vgaus"))) betas <- lapply(betas, function(b) b - min(b) + 1)
  t(vapply(1:3, function(i) {
    p <- probs[[i]]
    mu <- betas[[i]]
    second <- switch(model, Gaus = net@sigmas[i] + mu^2, Vgaus = net@variances[[i]] + mu^2,
                     Pois = mu + mu^2, Exp = 2 * mu^2)
    m <- sum(p * mu)
    c(mean = m, var = sum(p * second) - m^2)
  }, numeric(2)))
}

test_that("10^5 draws match each node's mixture mean and variance", {
  n <- 100000L
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- net3_of(model)
    # Poisson and exponential means must be positive.
    if (!(model %in% c("Gaus", "Vgaus"))) net@betas <- lapply(net@betas, function(b) b - min(b) + 1)
    set.seed(11)
    x <- matrix(hv_call("hvSampleC", net, model, n), nrow = 3)
    mom <- mixture_moments(model)
    for (i in 1:3) {
      # Five standard errors; the variance's error uses the sample's own
      # fourth central moment.
      d <- x[i, ] - mean(x[i, ])
      se_mean <- sqrt(mom[i, "var"] / n)
      se_var <- sqrt((mean(d^4) - var(x[i, ])^2) / n)
      expect_lt(abs(mean(x[i, ]) - mom[i, "mean"]), 5 * se_mean, label = paste(model, i, "mean"))
      expect_lt(abs(var(x[i, ]) - mom[i, "var"]), 5 * se_var, label = paste(model, i, "var"))
    }
  }
})

test_that("prediction fills missing values with the mixture mean", {
  root <- hv_root(c(0, 10), c(0.3, 0.7), 1)
  m <- matrix(c(NA, 4, NaN, -2), nrow = 1)
  out <- expect_balanced(hv_call("hvPredictC", root, "Gaus", m))
  expect_equal(out, c(7, 4, 7, -2), tolerance = 1e-12)
  expect_null(dim(out))
  full <- matrix(c(1, 2, 3, 4, 5, 6), nrow = 3)
  expect_identical(hv_call("hvPredictC", hv_net3(), "Gaus", full), c(1, 2, 3, 4, 5, 6))
  storage.mode(full) <- "integer"
  expect_identical(hv_call("hvPredictC", hv_net3(), "Gaus", full), c(1, 2, 3, 4, 5, 6))
  bad <- hv_net3()
  bad@sigmas <- c(1, 1)
  gaps <- matrix(c(NA, 1, 2, 3, NA, 5), nrow = 3)
  expect_identical(hv_call("hvPredictC", bad, "Gaus", gaps), as.vector(gaps))
  expect_identical(m, matrix(c(NA, 4, NaN, -2), nrow = 1))
})

test_that("refitting a root reweighs its table and keeps its parameters", {
  root <- hv_root(c(0, 10), c(0.5, 0.5), 1)
  x <- c(0, 0, 10)
  out <- expect_balanced(hv_call("hvSetProbabilityC", root, "Gaus", matrix(x, nrow = 1)))
  # Gaussian kernel of each value under each mean, summed over the values.
  e <- vapply(c(0, 10), function(mu) sum(exp(-0.5 * (x - mu)^2)), numeric(1))
  expect_equal(out@probabilities[[1]], e / sum(e), tolerance = 1e-12)
  expect_equal(out@probabilities[[1]], c(2, 1) / 3, tolerance = 1e-10)
  expect_identical(out@betas, list(c(0, 10)))
  expect_identical(out@sigmas, 1)
  expect_identical(out@model, "Gaus")
  pois <- hv_call("hvSetProbabilityC", hv_net3(), "Pois", matrix(1, 3, 4))
  expect_identical(pois@model, "Pois")
  expect_identical(pois@sigmas, c(0, 0, 0))
})

test_that("a parent configuration that no sample reaches gets the uniform row", {
  # The parent's means are so far apart that values at 0 give category 2
  # a weight of exactly 0.
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.5, 0.5), list(c(0.2, 0.3, 0.5), c(0.6, 0.3, 0.1))),
                    betas = list(c(0, 1000), c(0, 5, 10)), sigmas = c(1, 1))
  x <- rbind(c(0, 0, 0, 0), c(0, 5, 10, 10))
  out <- hv_call("hvSetProbabilityC", net, "Gaus", x)
  expect_identical(out@probabilities[[2]][[2]], c(1 / 3, 1 / 3, 1 - (1 / 3 + 1 / 3)))
})

test_that("node log-likelihoods are reported per listed node", {
  root <- hv_root(c(0, 4), c(0.25, 0.75), 2)
  x <- c(-1, 0.5, 3, 5)
  # Expected complete-data log-likelihood under the posterior of each value.
  dens <- outer(x, c(0, 4), function(v, mu) dnorm(v, mu, sqrt(2)))
  w <- sweep(dens, 2, c(0.25, 0.75), `*`)
  q <- w / rowSums(w)
  terms <- sweep(-outer(x, c(0, 4), `-`)^2 / (2 * 2), 2, log(c(0.25, 0.75)), `+`)
  expected <- -0.5 * log(2 * pi * 2) * length(x) + sum(q * terms)
  m <- matrix(x, nrow = 1)
  nodes <- 1L
  out <- expect_balanced(hv_call("hvNodeLoglikC", root, "Gaus", nodes, m, NULL))
  expect_equal(out, expected, tolerance = 1e-9)
  expect_identical(hv_call("hvNodeLoglikC", root, "Gaus", 0L, m, NULL), out)
  expect_identical(hv_call("hvNodeLoglikC", root, "Gaus", 1L, m, matrix(1L, 1, 4)), out)
  expect_identical(hv_call("hvNodeLoglikC", root, "Gaus", c(2L, -1L, NA), m, NULL),
                   rep(missing_loglik, 3))
  expect_identical(hv_call("hvNodeLoglikC", root, "Gaus", integer(0), m, NULL), numeric(0))
  expect_identical(nodes, 1L)
  net <- hv_net3()
  x3 <- matrix(c(0, -5, 1, 10, 5, 4, 0, 0, 2), nrow = 3)
  both <- hv_call("hvNodeLoglikC", net, "Gaus", c(1L, 3L), x3, NULL)
  expect_length(both, 2)
  expect_identical(both[1], hv_call("hvNodeLoglikC", net, "Gaus", 1L, x3, NULL))
  expect_identical(both[2], hv_call("hvNodeLoglikC", net, "Gaus", 3L, x3, NULL))
})

test_that("set.seed reproduces routines that draw a sample cache", {
  # A node with four parents makes the network too large for exact priors,
  # so every routine draws its priors from a simulated sample.
  nested <- function(depth) if (depth == 0) c(0.3, 0.7) else list(nested(depth - 1), nested(depth - 1))
  net <- hv_fixture(parents = list(NULL, NULL, NULL, NULL, 1:4),
                    probabilities = c(rep(list(c(0.5, 0.5)), 4), list(nested(4))),
                    betas = rep(list(c(0, 5)), 5), sigmas = rep(1, 5))
  set.seed(21)
  x <- matrix(hv_call("hvSampleC", net, "Gaus", 40L), nrow = 5)
  gaps <- x
  gaps[5, c(2, 7)] <- NA
  run <- function(seed) {
    set.seed(seed)
    list(hv_call("hvNodeLoglikC", net, "Gaus", 5L, x, NULL),
         hv_call("hvPredictC", net, "Gaus", gaps),
         hv_call("hvSetProbabilityC", net, "Gaus", x)@probabilities[[5]])
  }
  first <- run(4)
  expect_identical(run(4), first)
  expect_false(identical(run(5)[[1]], first[[1]]))
  expect_false(anyNA(first[[2]]))
})
