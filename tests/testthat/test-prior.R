# Fits at the posterior mode of the conjugate prior on the Gaussian
# parameters, against EM at the mode written separately in plain R
# (helper-em.R) and against mclust's priorControl().

test_that("hvFit with a prior follows the enumerated EM at the mode, the log-posterior never falling", {
  prior <- hvPrior()
  for (model in c("Gaus", "Vgaus")) {
    start <- em_net(model, seed = 1)
    x <- em_data(em_net(model, seed = 2), n = 120, missing = 0.15, seed = 3)
    fit <- hvFit(start, x, maxIter = 3000, accelerate = FALSE, prior = prior, progress = FALSE)
    info <- hvFitInfo(fit)
    expect_true(info$converged, info = model)
    ref <- em_reference_mode(start, x, model, steps = info$iterations, prior = prior)
    # the figure is the log-likelihood at the mode; the trace is what EM climbed
    expect_lt(abs(info$loglik - ref$loglik[length(ref$loglik)]), 1e-6)
    expect_lt(max(abs(info$trace - ref$posterior)), 1e-6)
    expect_lt(em_distance(em_state(fit), ref$state), 1e-6)
    expect_gte(min(diff(info$trace)), -1e-9)
    expect_lt(abs(as.numeric(logLik(fit, x)) - info$loglik), 1e-8)
    # the prior moves the fit: the maximum-likelihood one lies elsewhere
    ml <- hvFit(start, x, maxIter = 3000, accelerate = FALSE, progress = FALSE)
    expect_gt(em_distance(em_state(ml), ref$state), 1e-4)
    # the accelerated EM ends at a mode too (here, from this start, a higher
    # one): the enumerated EM at the mode finds nothing left to gain there
    fast <- hvFit(start, x, tol = 1e-11, maxIter = 3000, accelerate = TRUE, prior = prior,
                  progress = FALSE)
    quick <- hvFitInfo(fast)
    expect_gte(min(diff(quick$trace)), -1e-9)
    expect_gte(quick$trace[length(quick$trace)], info$trace[length(info$trace)] - 1e-6)
    step <- em_reference_mode(fast, x, model, steps = 1L, prior = prior)
    expect_lt(abs(step$posterior[1] - quick$trace[length(quick$trace)]), 1e-8)
    expect_lt(step$posterior[2] - step$posterior[1], 1e-6)
  }
  out <- capture.output(print(info))
  expect_true(any(grepl("log-likelihood at the posterior mode", out)))
  expect_true(any(grepl("shrinkage 0.01, dof 3", out)))
})

test_that("a prior fit of unlinked nodes lands where mclust's priorControl() does", {
  skip_if_not_installed("mclust")
  # Mclust with a prior looks its functions up on the search path
  if (!"package:mclust" %in% search()) {
    suppressPackageStartupMessages(library(mclust))
    on.exit(detach("package:mclust"))
  }
  x <- as.matrix(datasets::iris[c("Sepal.Width", "Petal.Length")])
  cases <- list(list(model = "Gaus", name = "E", K = c(3L, 2L)),
                list(model = "Vgaus", name = "V", K = c(3L, 2L)))
  for (case in cases) {
    ms <- lapply(1:2, function(v)
      mclust::Mclust(x[, v], G = case$K[v], modelNames = case$name,
                     prior = mclust::priorControl(), verbose = FALSE,
                     control = mclust::emControl(tol = c(1e-12, 1e-12), itmax = c(1e5, 1e5))))
    par <- lapply(ms, function(m) m$parameters)
    sig <- lapply(par, function(p) p$variance$sigmasq)
    # start at mclust's mode, then fit to convergence
    start <- hv_fixture(parents = list(NULL, NULL),
                        probabilities = lapply(par, function(p) as.numeric(p$pro)),
                        betas = lapply(par, function(p) as.numeric(p$mean)),
                        sigmas = if (case$model == "Gaus") vapply(sig, `[`, 1, 1) else c(0, 0),
                        nodes = colnames(x), model = case$model,
                        variances = if (case$model == "Vgaus") lapply(sig, as.numeric))
    fit <- hvFit(start, x, tol = 1e-12, maxIter = 5000, prior = hvPrior(), progress = FALSE)
    for (v in 1:2) {
      expect_equal(as.numeric(fit@betas[[v]]), as.numeric(par[[v]]$mean), tolerance = 1e-5,
                   info = case$name)
      got <- if (case$model == "Gaus") fit@sigmas[v] else as.numeric(fit@variances[[v]])
      expect_equal(got, as.numeric(sig[[v]]), tolerance = 1e-5, info = case$name)
    }
    # mclust's log-likelihood, like ours, is the likelihood's at the mode
    expect_equal(hvFitInfo(fit)$loglik, ms[[1]]$loglik + ms[[2]]$loglik, tolerance = 1e-8)
  }
})

test_that("with the prior, tied data choose a network without a collapse", {
  # mtcars: without the prior every network of 2 and 3 categories
  # collapses onto the discrete columns
  set.seed(1)
  res <- quiet_unsettled(hvSearch(mtcars, numCategories = 1:3, prior = hvPrior(),
                                  progress = FALSE))
  s <- summary(res)
  expect_false(any(nzchar(s$table$collapsed)))
  expect_gt(s$table$categories[s$best], 1L)
  expect_true(any(grepl("posterior mode", s$remarks)))
  # the one-category baseline at its mode: each column's variance where the
  # log-posterior of one normal is highest, found by a one-dimensional search
  mode_ll <- vapply(mtcars, function(v) {
    n <- length(v)
    b <- var(v) / 2
    post <- function(ls2) {
      s2 <- exp(ls2)
      sum(dnorm(v, mean(v), sqrt(s2), log = TRUE)) - 2.5 * ls2 - b / s2 - 0.5 * ls2
    }
    s2 <- exp(optimize(post, log(var(v)) + c(-5, 5), maximum = TRUE, tol = 1e-12)$maximum)
    sum(dnorm(v, mean(v), sqrt(s2), log = TRUE))
  }, numeric(1))
  base <- which(s$table$categories == 1L)
  expect_equal(s$table$BIC[base], -2 * sum(mode_ll) + 22 * log(32), tolerance = 1e-8)
  # iris with a variance per category: the ties of Sepal.Width no longer
  # hold a category, and the chosen BIC is the enumerated likelihood's
  set.seed(1)
  x <- datasets::iris[1:4]
  got <- withCallingHandlers(hvSearch(x, numCategories = 3, variance = "category",
                                      prior = hvPrior(), progress = FALSE),
                             hvUnsettledWarning = function(w) invokeRestart("muffleWarning"))
  s <- summary(got)
  expect_false(any(nzchar(s$table$collapsed)))
  net <- got[[s$best]]
  ll <- em_expect(em_state(net), as.matrix(x[net@nodes]), "Vgaus")$loglik
  expect_equal(s$table$BIC[s$best], -2 * ll + net@complexity * log(150), tolerance = 1e-8)
})

test_that("a prior is refused where it has no meaning", {
  x <- datasets::iris[1:4]
  net <- em_net("Exp", seed = 1)
  cases <- list(
    list(quote(hvPrior(shrinkage = 0)), "'shrinkage' must be a single positive number"),
    list(quote(hvPrior(dof = c(1, 2))), "'dof' must be a single positive number"),
    list(quote(hvPrior(scale = Inf)), "'scale' must be a single positive number"),
    list(quote(hvSearch(x, prior = list(dof = 3))), "'prior' must be NULL or made by hvPrior()"),
    list(quote(hvSearch(x, prior = hvPrior(), refine = FALSE)), "it needs refine = TRUE"),
    list(quote(hvSearch(abs(x), model = "exp", prior = hvPrior())),
         "'prior' is a prior on Gaussian means and variances; the exponential model has none"),
    list(quote(hvFit(net, abs(em_data(net, 20, 0, 1)), prior = hvPrior())),
         "the exponential model has none"),
    list(quote(suppressMessages(hvSearch(datasets::iris, prior = hvPrior()))),
         "columns of several models are fitted without one"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
