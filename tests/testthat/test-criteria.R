# AIC and ICL beside BIC and the score: their figures against an
# enumeration of the hidden categories in plain R (helper-em.R), and the
# choice they make.

# Entropy of the joint posterior of the hidden categories, summed over the
# rows of x, by enumerating every configuration.
enumerated_entropy <- function(net, x, model) {
  e <- em_expect(em_state(net), x, model)
  p <- e$post
  list(entropy = -sum(ifelse(p > 0, p * log(p), 0)), loglik = e$loglik)
}

test_that("the entropy of the posterior is that of the enumerated joint, for every model and with missing values", {
  for (model in c("Gaus", "Vgaus", "Pois", "Exp")) {
    net <- em_net(model, seed = 5)
    x <- em_data(net, 120, missing = 0.2, seed = 6)
    ref <- enumerated_entropy(net, x, model)
    got <- halvik:::.hv_entropies(list(net), x, model)
    expect_equal(got, ref$entropy, tolerance = 1e-10, info = model)
    # a row without information on the categories has the prior's entropy
    # (of the joint of the tables), not 0
    expect_gt(got, 0)
  }
  # blocks on several threads give the one thread's figures to the last bit
  net <- em_net("Gaus", seed = 5)
  x <- em_data(net, 3000, missing = 0.1, seed = 7)
  one <- on_threads(1L, .Call(halvik:::hvInferenceC, net, "Gaus", t(x), "entropy"))
  expect_identical(on_threads(4L, .Call(halvik:::hvInferenceC, net, "Gaus", t(x), "entropy")), one)
})

test_that("a search's AIC and ICL are the enumeration's, and each criterion chooses its lowest", {
  x <- datasets::iris[, 1:4]
  set.seed(7)
  fit <- quiet_unsettled(hvSearch(x, 2L, maxParents = 1L, emIterations = 15L, criterion = "ICL"))
  tab <- summary(fit)$table
  ref <- t(vapply(unclass(fit), function(net) {
    e <- enumerated_entropy(net, x, "Gaus")
    bic <- -2 * e$loglik + net@complexity * log(150)
    c(BIC = bic, AIC = -2 * e$loglik + 2 * net@complexity, ICL = bic + 2 * e$entropy)
  }, numeric(3)))
  expect_equal(as.matrix(tab[c("BIC", "AIC", "ICL")]), ref, tolerance = 1e-8,
               ignore_attr = TRUE)
  # the search chose by ICL and kept it; asked afterwards, it is the same
  expect_identical(summary(fit)$best, which.min(ref[, "ICL"]))
  for (criterion in c("BIC", "AIC", "ICL"))
    expect_identical(summary(fit, criterion = criterion)$best, which.min(ref[, criterion]),
                     info = criterion)
  expect_identical(hvBest(fit, "AIC"), fit[[which.min(ref[, "AIC"])]])
  # a search that chose by BIC computes the ICL when asked
  bic <- fit
  attr(bic, "criterion") <- "BIC"
  attr(bic, "figures")$ICL <- NA_real_
  # (the search climbed by ICL, and its summary would say so)
  attr(bic, "climb") <- NULL
  expect_equal(summary(bic, criterion = "ICL")$table$ICL, unname(ref[, "ICL"]), tolerance = 1e-8)
  expect_true(all(is.na(summary(bic)$table$ICL)))
  out <- capture.output(print(fit))
  expect_true(any(grepl("Chosen network (best ICL)", out, fixed = TRUE)))
  expect_true(any(grepl("ICL = BIC + 2 entropy", out, fixed = TRUE)))
  expect_false(any(grepl("ICL", capture.output(print(bic)))))
})

test_that("several counts compare by ICL, the one-category baseline certain of its category", {
  x <- datasets::faithful
  set.seed(8)
  fit <- quiet_unsettled(hvSearch(x, 1:2, maxParents = 1L, emIterations = 15L, criterion = "ICL"))
  s <- summary(fit)
  base <- which(s$table$categories == 1L)
  expect_equal(s$table$ICL[base], s$table$BIC[base])
  expect_identical(names(s$counts)[3], "ICL")
  expect_identical(s$counts$ICL, vapply(split(s$table$ICL, s$table$categories), min, numeric(1)),
                   ignore_attr = TRUE)
  expect_identical(s$best, which.min(s$table$ICL))
  expect_true(any(grepl("ICL by number of categories", capture.output(print(fit)))))
  expect_error(summary(fit, criterion = "bic"),
               "'criterion' must be \"score\", \"BIC\", \"AIC\" or \"ICL\"", fixed = TRUE)
})

test_that("an order search compares orders by ICL and keeps it for every network returned", {
  set.seed(9)
  fit <- quiet_unsettled(hvOrderSearch(datasets::faithful, numCategories = 2L, maxParents = 1L,
                                       emIterations = 10L, maxRounds = 1L, criterion = "ICL"))
  tab <- summary(fit)$table
  expect_false(anyNA(tab$ICL))
  expect_true(all(tab$ICL > tab$BIC))
  expect_identical(names(attr(fit, "orders"))[3], "ICL")
  expect_identical(min(attr(fit, "orders")$ICL), min(tab$ICL))
})
