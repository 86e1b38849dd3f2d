# hvFit against exact EM written separately in plain R (helper-em.R).

test_that("hvFit follows the enumerated EM to its fixed point, never decreasing", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    start <- em_net(model, seed = 1)
    x <- em_data(em_net(model, seed = 2), n = 120, missing = 0.15, seed = 3)
    fit <- hvFit(start, x, maxIter = 3000, accelerate = FALSE)
    info <- hvFitInfo(fit)
    expect_true(info$converged, info = model)
    expect_s4_class(fit, "hvNetwork")
    ref <- em_reference(start, x, model, steps = info$iterations)
    expect_lt(abs(info$loglik - ref$trace[length(ref$trace)]), 1e-6)
    expect_lt(max(abs(info$trace - ref$trace)), 1e-6)
    expect_lt(em_distance(em_state(fit), ref$state), 1e-6)
    # no decrease on any step, in either EM
    expect_gte(min(diff(info$trace)), -1e-9)
    expect_gte(min(diff(ref$trace)), -1e-9)
    expect_identical(as.numeric(fit@likelihood), info$loglik)
    expect_lt(abs(as.numeric(logLik(fit, x)) - info$loglik), 1e-8)
    # the accelerated EM reaches the log-likelihood of the plain one's fixed
    # point, never decreasing, and the enumerated EM finds nothing left to
    # gain there (the parameters agree as far as the likelihood's flat
    # directions let two stopping points agree)
    fast <- hvFit(start, x, tol = 1e-14, maxIter = 50000, accelerate = TRUE)
    slow <- hvFit(start, x, tol = 1e-14, maxIter = 50000)
    quick <- hvFitInfo(fast)
    expect_true(quick$converged, info = model)
    expect_lt(abs(quick$loglik - hvFitInfo(slow)$loglik), 1e-6)
    expect_gte(min(diff(quick$trace)), -1e-9)
    step <- em_reference(fast, x, model, steps = 1L)
    expect_lt(abs(step$trace[1] - quick$loglik), 1e-8)
    expect_lt(step$trace[2] - step$trace[1], 1e-8)
  }
})

test_that("at convergence on complete data with at most one parent, implied means are the data's", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    parents <- list(NULL, 1L, 2L, NULL)
    x <- em_data(em_net(model, seed = 4, parents = parents), n = 150, missing = 0, seed = 5)
    fit <- hvFit(em_net(model, seed = 6, parents = parents), x, tol = 1e-10, maxIter = 20000)
    s <- em_state(fit)
    implied <- mapply(function(p, b) sum(p * b), em_marginals(s), s$betas)
    expect_lt(max(abs(implied - colMeans(x))), 1e-6)
  }
})

test_that("a fit is bit-identical for any thread count and random starts follow set.seed", {
  before <- hvThreads()
  on.exit(hvThreads(before))
  for (model in c("Gaus", "Vgaus")) {
    net <- em_net(model, seed = 7)
    x <- em_data(em_net(model, seed = 8), n = 6000, missing = 0.1, seed = 9)
    one <- on_threads(1, suppressWarnings(hvFit(net, x, maxIter = 30, tol = 0)))
    four <- on_threads(4, suppressWarnings(hvFit(net, x, maxIter = 30, tol = 0)))
    expect_identical(one, four, info = model)

    small <- x[1:200, ]
    own <- hvFit(net, small)
    set.seed(10)
    a <- hvFit(net, small, starts = 3)
    set.seed(10)
    b <- hvFit(net, small, starts = 3)
    expect_identical(a, b, info = model)
    info <- hvFitInfo(a)
    expect_length(info$starts, 4L)
    expect_identical(info$starts[1], hvFitInfo(own)$loglik)
    expect_identical(info$loglik, max(info$starts))
    expect_identical(as.numeric(a@likelihood), max(info$starts))
    # every start of the model with a variance per category has its own
    # positive variances
    if (model == "Vgaus")
      expect_true(all(unlist(a@variances) > 0))
  }
})

test_that("a fit keeps the network's class and says how it ended", {
  net <- em_net("Gaus", seed = 11)
  x <- em_data(net, n = 60, missing = 0.2, seed = 12)
  kov <- new("kovNetwork", objectName = "kovNetwork", numnodes = net@numnodes, nodes = net@nodes,
             maxParents = net@maxParents, parents = net@parents,
             maxCategories = net@maxCategories, categories = net@categories,
             probabilities = net@probabilities, complexity = net@complexity,
             likelihood = 0, betas = net@betas, sigmas = net@sigmas)
  fit <- hvFit(kov, x)
  expect_s4_class(fit, "kovNetwork")
  expect_false(is(fit, "hvNetwork"))
  expect_lt(em_distance(em_state(fit), em_state(hvFit(net, x))), 1e-12)
  expect_output(print(hvFitInfo(fit)), "converged after [0-9]+ iterations")
  expect_output(show(hvFit(net, x)), "fitted by exact EM on 60 observations: converged")
  expect_null(hvFitInfo(net))
  # rows with nothing observed are left out
  gaps <- rbind(x, NA)
  expect_identical(hvFitInfo(hvFit(net, gaps))$nobs, 60L)

  expect_warning(short <- hvFit(net, x, maxIter = 2), "stopped at maxIter = 2 iterations")
  expect_false(hvFitInfo(short)$converged)
  expect_identical(hvFitInfo(short)$iterations, 2L)
  expect_length(hvFitInfo(short)$trace, 3L)
})

test_that("a collapsing variance is floored with a warning naming the variable", {
  net <- em_net("Gaus", seed = 13, parents = list(NULL, NULL), cats = c(2L, 2L))
  net@betas[[1]] <- c(0.1, 0.9)
  net@sigmas[1] <- 0.05
  set.seed(14)
  x <- cbind(x1 = sample(c(0, 1), 80, replace = TRUE), x2 = rnorm(80))
  expect_warning(fit <- hvFit(net, x), "variance of x1 collapsed")
  expect_identical(hvFitInfo(fit)$floored, "x1")
  expect_equal(fit@sigmas[1], 1e-10 * mean((x[, 1] - mean(x[, 1]))^2))
  expect_true(is.finite(hvFitInfo(fit)$loglik))
})

test_that("hvFit refuses bad arguments, naming them", {
  net <- em_net("Pois", seed = 15)
  x <- em_data(net, n = 30, missing = 0, seed = 16)
  cases <- list(
    list(quote(hvFit(net, x, starts = -1)), "'starts'"),
    list(quote(hvFit(net, x, tol = NA)), "'tol'"),
    list(quote(hvFit(net, x, maxIter = 1.5)), "'maxIter'"),
    list(quote(hvFit(net, x, iterations = 3)), "unused argument for hvFit: iterations"),
    list(quote(hvFit(net, x[, 1:3])), "no column for node x4"),
    list(quote(hvFit(net, -x)), "non-negative"),
    list(quote(hvFit(net, x[0, ])), "no observed value"),
    list(quote(hvFit(list(), x)), "'network' must be"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]])
})

test_that("a search returns its networks fitted, the search's own figures beside the fitted ones", {
  x <- as.matrix(iris[, 1:4])
  search <- function(...)
    suppressWarnings(hvSearch(x, 3L, maxParents = 1L, emIterations = 8L, progress = FALSE, ...),
                     classes = "hvUnsettledWarning")
  found <- search(refine = FALSE)
  res <- search()
  # a fit's start: the network as found or, when its facts say so, the fit
  # of the network with the most arcs among those its arcs include
  arcs <- vapply(found, function(net) sum(lengths(net@parents)), numeric(1))
  start_of <- function(fits, k) {
    if (!isTRUE(hvFitInfo(fits[[k]])$embedded))
      return(found[[k]])
    inside <- which(arcs < arcs[k] & vapply(found, function(net)
      all(mapply(function(s, b) all(s %in% b), net@parents, found[[k]]@parents)), logical(1)))
    halvik:::.hv_embed_network(fits[[inside[which.max(arcs[inside])]]], found[[k]])
  }
  fig <- attr(res, "figures")
  old <- attr(found, "figures")
  expect_identical(fig[c("complexity", "loglik", "score")], old[c("complexity", "loglik", "score")])
  for (k in seq_along(res)) {
    expect_identical(res[[k]]@parents, found[[k]]@parents)
    expect_identical(hvFitInfo(res[[k]])$search, found[[k]]@likelihood)
    info <- hvFitInfo(res[[k]])
    expect_true(info$converged)
    expect_identical(info$loglik, hvFitInfo(hvFit(start_of(res, k), x, accelerate = TRUE))$loglik)
    expect_equal(fig$observed[k], as.numeric(logLik(res[[k]], x)), tolerance = 1e-10)
  }
  expect_true(all(fig$observed >= old$observed - 1e-9))
  expect_identical(summary(res)$criterion, "BIC")
  expect_identical(summary(res)$best, which.min(fig$BIC))
  expect_identical(summary(res, criterion = "score")$best, which.max(old$score))
  # the enumerated EM from the chosen network finds nothing left to gain
  best <- res[[summary(res)$best]]
  ref <- em_reference(best, x, "Gaus", steps = 25L)
  expect_lt(abs(ref$trace[1] - fig$observed[summary(res)$best]), 1e-8)
  expect_lt(ref$trace[26] - ref$trace[1], 0.01)
  # a network put in another's place takes that one's figures, the search's included
  moved <- res
  moved[[1]] <- res[[2]]
  expect_equal(attr(moved, "figures")[1, ], fig[2, ], ignore_attr = TRUE)
  # a network refitted in its place keeps the search's figures of its structure
  again <- res
  again[[1]] <- hvFit(res[[1]], x, tol = 1e-12)
  expect_identical(attr(again, "figures")[c("loglik", "score")], fig[c("loglik", "score")])
  expect_gte(attr(again, "figures")$observed[1], fig$observed[1] - 1e-9)
  expect_error(hvSearch(x, refine = "yes"), "'refine' must be TRUE, FALSE or a list")
  expect_error(hvSearch(x, refine = list(accelerate = NA)),
               "'refine\\$accelerate' must be TRUE or FALSE")
  expect_true(any(vapply(res, function(net) isTRUE(hvFitInfo(net)$embedded), logical(1))))
  # plain EM on request, each fit hvFit's own
  plain <- search(refine = list(accelerate = FALSE))
  for (k in seq_along(plain))
    expect_identical(hvFitInfo(plain[[k]])$loglik, hvFitInfo(hvFit(start_of(plain, k), x))$loglik)
  expect_warning(short <- search(refine = list(maxIter = 2L)),
                 "EM of [0-9]+ of the [0-9]+ networks stopped at maxIter = 2")
  expect_true(all(vapply(short, function(n) hvFitInfo(n)$iterations, integer(1)) <= 2L))
  # print says which figures are fitted
  expect_output(print(res), "Every network fitted by exact EM on 150 observations")
  expect_match(summary(short)$remarks,
               "on 150 observations \\([0-9]+ stopped at maxIter before converging\\)", all = FALSE)
  expect_false(any(grepl("fitted by exact EM", capture.output(print(found)))))
})

test_that("a search's refine is the refine of its unrefined result from the same seed", {
  # at 65 nodes the search's priors come from a sample drawn from R's
  # generator, so only the seed makes two searches find the same networks
  # (the climb, which fits networks of its own, is left out, and the
  # complexity bounded to keep the fits few and narrow)
  set.seed(3)
  cats <- matrix(sample.int(2L, 100L * 65L, replace = TRUE), 100L)
  for (v in 2:65)
    cats[, v] <- ifelse(runif(100L) < 0.8, cats[, v - 1L], cats[, v])
  x <- cats * 4 + matrix(rnorm(100L * 65L), 100L)
  colnames(x) <- paste0("X", 1:65)
  search <- function(refine) {
    set.seed(11)
    suppressWarnings(hvSearch(x, 2L, emIterations = 6L, maxComplexity = 340L, progress = FALSE,
                              refine = refine, climb = FALSE))
  }
  fitted <- search(TRUE)
  found <- unclass(search(FALSE))
  attributes(found) <- NULL
  again <- suppressWarnings(halvik:::.hv_refine(found, x, "Gaus", halvik:::.hv_refine_control(TRUE),
                                                "test"))
  expect_identical(lapply(unclass(fitted), function(n) n@parents), lapply(found, function(n) n@parents))
  expect_identical(attr(fitted, "figures")$observed, again$observed)
})

test_that("a search on data with missing values fits every network on every row", {
  models <- c(Gaus = "gaussian", Pois = "poisson", Exp = "exponential")
  for (word in names(models)) {
    x <- em_data(em_net(word, seed = 17), n = 150, missing = 0.15, seed = 18)
    x[5, ] <- NA
    expect_warning(res <- suppressWarnings(hvSearch(x, 2L, model = models[[word]],
                                                    maxParents = 1L, emIterations = 10L,
                                                    progress = FALSE),
                                           classes = "hvUnsettledWarning"),
                   "dropped 1 observation without any value")
    kept <- x[-5, ]
    expect_identical(nobs(res), 149L, info = word)
    fig <- attr(res, "figures")
    for (k in seq_along(res)) {
      info <- hvFitInfo(res[[k]])
      expect_identical(info$nobs, 149L, info = word)
      expect_true(info$converged, info = word)
      # the enumerated EM on every row, incomplete ones included, starts
      # where the fit ended and finds next to nothing left to gain
      ref <- em_reference(res[[k]], kept, word, steps = 10L)
      expect_lt(abs(ref$trace[1] - fig$observed[k]), 1e-8 * abs(ref$trace[1]))
      expect_lt(ref$trace[11] - ref$trace[1], 1e-3)
    }
    expect_equal(fig$BIC, -2 * fig$observed + fig$complexity * log(149))
  }
})

test_that("networks whose variance collapsed in the search are fitted from the floor", {
  set.seed(2)
  d <- data.frame(x = rnorm(120), d = rep(0:1, 60), y = rnorm(120))
  expect_warning(res <- suppressWarnings(hvSearch(d, 3L, maxParents = 1L, emIterations = 10L,
                                                  progress = FALSE),
                                         classes = "hvUnsettledWarning"),
                 "variance of d \\(onto 0, 1\\) collapsed to 0")
  for (net in res) {
    info <- hvFitInfo(net)
    expect_identical(info$floored, "d")
    expect_equal(net@sigmas[2], 1e-10 * mean((d$d - mean(d$d))^2))
    expect_lt(abs(info$loglik - as.numeric(logLik(net, d))), 1e-8 * abs(info$loglik))
  }
  expect_match(summary(res)$notes, "variance of d collapsed to 0")
})

test_that("values set by intervention keep a search's networks as found, with a warning", {
  x <- as.matrix(iris[, 1:4])
  marks <- matrix(FALSE, nrow(x), ncol(x))
  search <- function(...)
    suppressWarnings(hvSearch(x, 2L, maxParents = 1L, emIterations = 5L, progress = FALSE, ...),
                     classes = "hvUnsettledWarning")
  found <- search(perturbations = replace(marks, cbind(1:20, 2L), TRUE), refine = FALSE)
  expect_warning(kept <- search(perturbations = replace(marks, cbind(1:20, 2L), TRUE)),
                 "returned as the search found them, not fitted")
  expect_identical(unclass(kept), unclass(found), ignore_attr = "call")
  expect_null(hvFitInfo(kept[[1]]))
  # marks that set nothing change nothing: the networks are fitted
  fitted <- search(perturbations = marks)
  expect_true(all(vapply(fitted, function(n) isTRUE(hvFitInfo(n)$converged), logical(1))))
})

test_that("an accelerated fit that crawls (two overlapping categories of one variable) settles at a fixed point of EM", {
  # one resample of iris's sepal widths, from a start EM leaves at a rate
  # of convergence near 1
  set.seed(3)
  rows <- lapply(1:11, function(r) sample.int(150L, 150L, replace = TRUE))
  x <- matrix(iris[rows[[11]], 2], ncol = 1, dimnames = list(NULL, "x1"))
  net <- hv_fixture(parents = list(NULL), probabilities = list(c(0.45, 0.55)),
                    betas = list(c(2.84, 3.12)), sigmas = 0.14, nodes = "x1", model = "Gaus")
  expect_no_warning(fit <- hvFit(net, x, accelerate = TRUE, maxIter = 500L))
  info <- hvFitInfo(fit)
  expect_true(info$converged)
  expect_gte(min(diff(info$trace)), -1e-9)
  # a plain EM step, written separately, gains less than a few times the
  # stop's relative change
  step <- em_reference(fit, x, "Gaus", steps = 1L)$trace
  expect_lt(step[2] - step[1], 10 * info$tol * abs(step[1]))
})
