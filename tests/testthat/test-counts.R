# Several counts of hidden categories in one call, the one-category
# baseline, and the habits of a search result: getCall/update, hvBest,
# as.data.frame, logLik/BIC/nobs, tidy/glance/augment.

# These searches stop early to stay short; the warning that says so is not
# what these tests are about (quiet_unsettled, helper-quiet.R).
faithful_counts <- function(counts = 1:3, ...) {
  set.seed(4)
  quiet_unsettled(hvSearch(datasets::faithful, numCategories = counts, emIterations = 8L, ...))
}

test_that("one search per count, in one result chosen by BIC across counts", {
  fit <- faithful_counts(1:3)
  s <- summary(fit)
  expect_identical(s$criterion, "BIC")
  expect_identical(unique(s$table$categories), 1:3)
  # each count's networks are those of its own search
  for (k in 2:3) {
    alone <- quiet_unsettled(hvSearch(datasets::faithful, numCategories = k, emIterations = 8L))
    mine <- fit[s$table$categories == k]
    expect_identical(lapply(mine, slot, "parents"), lapply(alone, slot, "parents"))
    expect_identical(vapply(mine, slot, numeric(1), "likelihood"),
                     vapply(alone, slot, numeric(1), "likelihood"))
  }
  bic <- vapply(fit, function(net) BIC(logLik(net, datasets::faithful)), numeric(1))
  expect_equal(s$table$BIC, bic, tolerance = 1e-10)
  expect_identical(s$best, which.min(bic))
  by <- s$counts
  expect_identical(by$categories, 1:3)
  expect_equal(by$BIC, as.vector(tapply(bic, s$table$categories, min)), tolerance = 1e-10)
  expect_identical(by$chosen, by$categories == s$table$categories[s$best])
  out <- capture.output(print(fit))
  expect_true(any(grepl("^BIC by number of categories", out)))
  expect_match(out[length(out) - 2L], sprintf("^Chosen network \\(best BIC\\): %d categories",
                                             s$table$categories[s$best]))
  # the score chooses when asked
  expect_identical(summary(faithful_counts(2:3, criterion = "score"))$criterion, "score")
})

test_that("the one-category baseline has the closed-form maximum likelihood", {
  x <- datasets::faithful
  counts <- data.frame(a = rpois(60, 3), b = rpois(60, 9))
  positive <- data.frame(a = rexp(60, 2), b = rexp(60, 0.1))
  ml <- list(gaussian = function(v) sum(dnorm(v, mean(v), sqrt(mean((v - mean(v))^2)), log = TRUE)),
             poisson = function(v) sum(dpois(v, mean(v), log = TRUE)),
             exponential = function(v) sum(dexp(v, 1 / mean(v), log = TRUE)))
  cases <- list(list(x, "gaussian", 4L), list(counts, "poisson", 2L),
                list(positive, "exponential", 2L))
  for (case in cases) {
    fit <- hvSearch(case[[1]], numCategories = 1, model = case[[2]])
    expect_length(fit, 1L)
    base <- fit[[1]]
    expected <- sum(vapply(case[[1]], ml[[case[[2]]]], numeric(1)))
    expect_equal(as.numeric(base@likelihood), expected, tolerance = 1e-10, info = case[[2]])
    ll <- logLik(base, case[[1]])
    expect_equal(as.numeric(ll), expected, tolerance = 1e-10, info = case[[2]])
    expect_identical(base@complexity, case[[3]])
    expect_identical(attr(ll, "df"), as.numeric(case[[3]]))
    expect_equal(summary(fit)$table$BIC, BIC(ll), tolerance = 1e-10)
  }
})

test_that("the search's log-likelihood of Poisson counts is on the baseline's scale", {
  d <- as.numeric(datasets::discoveries)
  x <- cbind(before = d[-length(d)], now = d[-1])
  # The expected complete-data log-likelihood of a converged one-variable
  # mixture, as the search scores a parentless node, with dpois's own
  # log(x!) in it: with one category, the log-likelihood itself.
  expected <- function(v, K, keep = rep(TRUE, length(v)), steps = 600L) {
    span <- range(v)
    v <- v[keep]
    if (K == 1L)
      return(sum(dpois(v, mean(v), log = TRUE)))
    em <- plain_em(v, K, steps, "Pois", span = span)
    logw <- outer(v, seq_len(K), function(v, k) log(em$prob[k]) + dpois(v, em$beta[k], log = TRUE))
    q <- exp(logw - apply(logw, 1, max))
    q <- q / rowSums(q)
    sum(q * logw)
  }
  run <- function(..., steps = 600L)
    quiet_unsettled(hvSearch(x, model = "poisson", maxParents = 0L, emIterations = steps,
                             stopDelta = 0, refine = FALSE, ...))
  res <- run(numCategories = 1:2)
  tab <- summary(res)$table
  for (K in 1:2)
    expect_equal(tab$loglik[tab$categories == K],
                 expected(x[, 1], K) + expected(x[, 2], K), tolerance = 1e-8, info = K)
  expect_equal(tab$score, tab$loglik - tab$complexity * log(nrow(x)) / 2)
  # restarts, and values set by intervention, which the search leaves out
  set.seed(2)
  again <- run(numCategories = 2L, starts = 2L)
  expect_equal(summary(again)$table$loglik, tab$loglik[2], tolerance = 1e-8)
  pert <- matrix(FALSE, nrow(x), 2L)
  pert[1:30, 1] <- TRUE
  set <- run(numCategories = 2L, perturbations = pert, steps = 4000L)
  expect_equal(summary(set)$table$loglik,
               expected(x[, 1], 2L, !pert[, 1], 4000L) + expected(x[, 2], 2L), tolerance = 1e-8)
})

test_that("count sets: per-variable counts, old vectors, and the same result on a cluster", {
  x <- two_node_data(120L)
  set.seed(9)
  listed <- quiet_unsettled(hvSearch(x, numCategories = list(c(2L, 3L), 2L), emIterations = 4L,
                                     starts = 2L))
  expect_identical(unique(summary(listed)$table$categories), c("2,3", "2"))
  # a vector with one count per column that repeats a count is one search
  old <- quiet_unsettled(hvSearch(cbind(x, c = x[, 1] + x[, 2]), numCategories = c(2L, 2L, 3L),
                                  maxParents = 1L, emIterations = 3L))
  expect_null(attr(old, "counts"))
  expect_identical(lengths(old[[1]]@categories), c(2L, 2L, 3L))
  cl <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cl))
  set.seed(9)
  far <- quiet_unsettled(hvSearch(x, numCategories = list(c(2L, 3L), 2L), emIterations = 4L,
                                  starts = 2L, cluster = cl))
  expect_identical(without_call(far), without_call(listed))
})

test_that("a search result answers R's model habits", {
  set.seed(4)
  fit <- quiet_unsettled(hvSearch(datasets::faithful, numCategories = 2:3, emIterations = 8L))
  net <- hvBest(fit)
  expect_identical(net, fit[[summary(fit)$best]])
  expect_identical(hvBest(fit, criterion = "score"),
                   fit[[summary(fit, criterion = "score")$best]])
  expect_identical(as.data.frame(fit), as.data.frame(summary(fit)))
  ll <- logLik(net, datasets::faithful)
  expect_identical(logLik(fit), ll)
  expect_identical(BIC(fit), BIC(ll))
  expect_identical(AIC(fit), AIC(ll))
  expect_identical(nobs(fit), nrow(datasets::faithful))
  # on other data, the chosen network's figures on them
  part <- datasets::faithful[1:50, ]
  expect_identical(logLik(fit, part), logLik(net, part))
  expect_identical(logLik(fit, part, perObservation = TRUE),
                   logLik(net, part, perObservation = TRUE))
  # a routine that takes a network points a search result to hvBest
  for (call in list(quote(hvMarginal(fit, "waiting")), quote(hvTables(fit)),
                    quote(hvFitInfo(fit))))
    expect_error(eval(call), "it is a search result: hvBest\\(network\\) gives its chosen network",
                 info = deparse(call))
  expect_identical(getCall(fit)$numCategories, quote(2:3))
  set.seed(4)
  again <- quiet_unsettled(update(fit, numCategories = 3))
  expect_identical(again, quiet_unsettled(hvSearch(datasets::faithful, numCategories = 3,
                                                     emIterations = 8L)))
  expect_error(hvBest(list()), "'fit' must be a search result")
})

test_that("tidy, glance and augment describe a network and a search result", {
  skip_if_not_installed("generics")
  fit <- faithful_counts(2:3)
  net <- hvBest(fit)
  x <- datasets::faithful
  expect_identical(generics::tidy(fit), coef(net))
  g <- generics::glance(fit)
  ll <- logLik(net, x)
  expect_identical(g, generics::glance(net, x))
  # a fitted network answers for its own exact EM
  expect_identical(g$converged, hvFitInfo(net)$converged)
  expect_equal(unlist(g[c("logLik", "AIC", "BIC", "df", "nobs")]),
               c(logLik = as.numeric(ll), AIC = -2 * as.numeric(ll) + 2 * net@complexity,
                 BIC = -2 * as.numeric(ll) + log(nrow(x)) * net@complexity,
                 df = net@complexity, nobs = nrow(x)))
  expect_identical(g$categories, 3L)
  miss <- x[1:6, ]
  miss$waiting[2] <- NA
  a <- generics::augment(net, miss)
  expect_identical(a[names(miss)], miss)
  expect_identical(a$.category_waiting, predict(net, miss, type = "class")$waiting)
  expect_identical(a$.fitted_waiting, predict(net, miss)$waiting)
  expect_false(anyNA(a$.fitted_waiting))
  expect_identical(nrow(generics::augment(fit)), nrow(x))
  # new rows, for the network and for the result; ambiguous calls refused
  expect_identical(generics::augment(fit, newdata = miss), a)
  expect_identical(generics::augment(net, newdata = miss), a)
  expect_identical(generics::augment(fit, data = miss), a)
  for (case in list(list(quote(generics::augment(fit, newData = miss)),
                         "unknown argument for augment: newData"),
                    list(quote(generics::augment(net, miss, NULL, "class")),
                         "unknown argument for augment: \\(unnamed\\)"),
                    list(quote(generics::augment(fit, data = x, newdata = miss)),
                         "give augment 'data' or 'newdata', not both"),
                    list(quote(generics::augment(net)), "'data' \\(or 'newdata'\\) is needed")))
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
  # without data, the figures it remembers of its fit on the same rows
  expect_equal(generics::glance(net), g)
})

test_that("glance of networks as the search found them says whether its EM settled", {
  skip_if_not_installed("generics")
  seen <- logical(0)
  for (iterations in c(2L, 300L)) {
    said <- character(0)
    set.seed(4)
    fit <- withCallingHandlers(
      hvSearch(datasets::faithful, numCategories = 1:2, emIterations = iterations,
               refine = FALSE),
      warning = function(w) {
        said <<- c(said, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    s <- summary(fit)
    expect_identical(s$table$categories[s$best], 2L)
    unsettled <- any(startsWith(said, "with 2 categories: the search's EM stopped"))
    expect_identical(generics::glance(fit)$converged, !unsettled)
    # one search alone says the same of itself
    alone <- suppressWarnings(hvSearch(datasets::faithful, numCategories = 2,
                                       emIterations = iterations, refine = FALSE))
    expect_identical(generics::glance(alone)$converged, !unsettled)
    seen <- c(seen, !unsettled)
  }
  expect_identical(seen, c(FALSE, TRUE))
})

test_that("a count's warnings name their count and keep their class, here and on a cluster", {
  caught <- function(...) {
    said <- character(0)
    set.seed(4)
    withCallingHandlers(hvSearch(datasets::faithful, numCategories = 1:3, emIterations = 2L, ...),
                        hvUnsettledWarning = function(w) {
                          said <<- c(said, conditionMessage(w))
                          invokeRestart("muffleWarning")
                        })
    said
  }
  here <- caught()
  expect_identical(sub(":.*", "", here), c("with 2 categories", "with 3 categories"))
  expect_match(here, ": the search's EM stopped at emIterations = 2 iterations", fixed = TRUE)
  cl <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cl))
  expect_identical(caught(cluster = cl), here)
})

test_that("logical columns are taken as 0 and 1 with a message", {
  x <- data.frame(a = rnorm(30), b = rnorm(30) > 0)
  # b has two values for its two categories: its variance collapses (a warning)
  suppressWarnings(expect_message(
    fit <- hvSearch(x, maxParents = 0L, emIterations = 2L, progress = FALSE),
    "logical column b taken as 0 \\(FALSE\\) and 1 \\(TRUE\\)"))
  expect_identical(attr(fit, "data")[, "b"], as.numeric(x$b))
})
