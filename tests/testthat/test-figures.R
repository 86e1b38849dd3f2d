# The figures a search result keeps: every network's observed-data
# log-likelihood and BIC, computed once in one compiled pass.

figures_fixture <- function() {
  set.seed(3)
  x <- as.matrix(iris[, 1:4])
  list(x = x, res = quiet_unsettled(hvSearch(x, numCategories = 3L, maxParents = 2L,
                                             emIterations = 6L, order = c(3, 1, 4, 2),
                                             progress = FALSE, refine = FALSE)))
}

test_that("the stored figures are each network's logLik, for any thread count", {
  f <- figures_fixture()
  fig <- attr(f$res, "figures")
  expect_identical(nrow(fig), length(f$res))
  # logLik takes its own course through the inference routine, one network
  # at a time
  ll <- vapply(f$res, function(net) as.numeric(logLik(net, f$x)), numeric(1))
  expect_equal(fig$observed, ll, tolerance = 1e-12)
  expect_equal(fig$BIC, vapply(f$res, function(net) BIC(logLik(net, f$x)), numeric(1)),
               tolerance = 1e-12)
  # and the search's own figures beside them
  expect_equal(fig$loglik, vapply(f$res, function(net) net@likelihood, numeric(1)))
  expect_equal(fig$score, fig$loglik - fig$complexity * log(150) / 2)
  nets <- unclass(f$res)
  attributes(nets) <- NULL
  # more rows than one block, with missing values: rows of every block
  # count once, whatever the threads
  big <- f$x[rep(seq_len(150), 7), ]
  big[cbind(seq(1, 1050, by = 7), rep(1:4, length.out = 150))] <- NA
  one <- on_threads(1L, halvik:::.hv_observed_logliks(nets, big, "Gaus"))
  four <- on_threads(4L, halvik:::.hv_observed_logliks(nets, big, "Gaus"))
  expect_identical(one, four)
  expect_equal(one, vapply(nets, function(net) as.numeric(logLik(net, big)), numeric(1)),
               tolerance = 1e-12)
})

test_that("subsets and replaced networks keep true figures", {
  f <- figures_fixture()
  res <- f$res
  k <- length(res)
  sub <- res[c(k, 1)]
  expect_equal(summary(sub)$table, summary(res)$table[c(k, 1), ], ignore_attr = TRUE)
  # a network replaced by another takes that one's figures
  res[[2]] <- res[[k]]
  expect_equal(attr(res, "figures")[2, ], attr(f$res, "figures")[k, ], ignore_attr = TRUE)
  # a slot changed in place is scored again
  res[[1]]@sigmas <- res[[1]]@sigmas * 4
  expect_equal(attr(res, "figures")$observed[1], as.numeric(logLik(res[[1]], f$x)),
               tolerance = 1e-12)
  # a network that cannot be scored (no positive variance) has none
  res[[1]]@sigmas[1] <- 0
  expect_true(is.na(summary(res)$table$observed[1]))
  # removing networks leaves a table of the ones left
  res[[k]] <- NULL
  expect_identical(nrow(summary(res)$table), k - 1L)
})
