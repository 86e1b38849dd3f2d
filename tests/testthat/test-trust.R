# Figures a user can trust: collapsed variances are named, the module's
# failure marker never reaches the screen, and a refit carries its own
# log-likelihood.

test_that("a search names the variables whose variance collapsed", {
  set.seed(2)
  n <- 120
  cases <- list(
    list(data = data.frame(x = rnorm(n), d = rep(0:1, n / 2), y = rnorm(n)), k = 3L,
         model = "gaussian", want = "d"),
    list(data = data.frame(x = rnorm(n), d = rep(c(2, 5), n / 2), e = rep(1:3, n / 3)), k = 4L,
         model = "gaussian", want = c("d", "e")))
  for (case in cases) {
    expect_warning(res <- hvSearch(case$data, case$k, case$model, maxParents = 1L,
                                   emIterations = 10L), "collapsed to 0", info = case$want)
    msg <- tryCatch(hvSearch(case$data, case$k, case$model, maxParents = 1L,
                             emIterations = 10L), warning = conditionMessage)
    named <- strsplit(sub("^the variance of (.*) collapsed.*$", "\\1", msg), ", ")[[1]]
    expect_identical(named, case$want)
    expect_match(msg, "fewer categories")
    expect_match(msg, "discrete")
    expect_true(any(grepl("not to be trusted", capture.output(print(res)), ignore.case = TRUE)))
    expect_true(any(grepl("not to be trusted", capture.output(show(res[[1]])))))
  }
  expect_no_warning(iris_search())
  expect_false(any(grepl("trusted", capture.output(print(iris_search())))))
})

test_that("the failure marker is shown as NA with its reason", {
  # Networks as the module writes them when their log-likelihood fails.
  x <- cbind(a = c(-1, 1, 0, 5), b = c(1, 2, 3, 4))
  res <- suppressWarnings(hvSearch(x, emIterations = 2L, refine = FALSE, criterion = "score"))
  for (i in seq_along(res))
    res[[i]]@likelihood <- -(2 - 2^-23) * 2^127
  s <- summary(res)
  expect_true(all(is.na(s$table$loglik)))
  expect_true(all(is.na(s$table$score)))
  expect_true(is.na(s$best))
  out <- c(capture.output(print(res)), capture.output(show(res[[1]])),
           capture.output(print(summary(res[[1]]))))
  expect_false(any(grepl("e+38", out, fixed = TRUE)))
  expect_true(any(grepl("No network has a score", out)))
  expect_true(any(grepl("log-likelihood NA (missing: ", out, fixed = TRUE)))
  expect_error(coef(res), "no network")
})

test_that("hvRefit stores the refitted network's own log-likelihood", {
  # A root's expected complete-data log-likelihood, computed in plain R:
  # posterior weights times (log prior + log density).
  complete_loglik <- function(x, p, beta, sigma) {
    dens <- outer(x, beta, function(v, b) dnorm(v, b, sqrt(sigma)))
    w <- dens * rep(p, each = length(x))
    q <- w / rowSums(w)
    sum(q * (rep(log(p), each = length(x)) + log(dens)))
  }
  x <- matrix(c(-0.3, 0.2, 0.4, 9.1, 10.5, 11), ncol = 1)
  cases <- list(list(beta = c(0, 10), p = c(0.5, 0.5), sigma = 1),
                list(beta = c(-1, 2, 11), p = c(0.2, 0.3, 0.5), sigma = 2.5))
  for (case in cases) {
    root <- hv_root(case$beta, case$p, case$sigma)
    refit <- hvRefit(root, x)
    expect_equal(refit@likelihood,
                 complete_loglik(x[, 1], refit@probabilities[[1]], case$beta, case$sigma),
                 tolerance = 1e-9)
  }
  flat <- hvRefit(hv_root(c(0, 10), c(0.5, 0.5), 0), x)
  expect_true(is.na(flat@likelihood))
  expect_match(attr(flat@likelihood, "reason"), "V1")
  expect_true(any(grepl("log-likelihood NA (missing: ", capture.output(show(flat)),
                        fixed = TRUE)))
})
