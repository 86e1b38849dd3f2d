# How a network reads: model by its R name, parents by name, means,
# variance, and tables headed by the parents they belong to.

shown_lines <- function(net) capture.output(show(net))

test_that("a network prints its model, parents, parameters and labelled tables", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- if (model == "Vgaus")
      hv_net3(model = model, variances = list(c(1, 0.5), c(2, 1, 0.25), c(0.5, 1, 1.5, 2)))
    else
      hv_net3(model = model)
    out <- shown_lines(net)
    title <- c(Gaus = "Gaussian", Pois = "Poisson", Exp = "Exponential",
               Vgaus = "Gaussian \\(variance per category\\)")[[model]]
    expect_match(out[1], sprintf("^%s mixture network: 3 nodes, complexity 0$", title))
    expect_true(all(c("V1: 2 categories, no parents", "V2: 3 categories, parents V1",
                      "V3: 4 categories, parents V1, V2") %in% out), info = model)
    expect_identical(sum(grepl("^  variance ", out)), if (model %in% c("Gaus", "Vgaus")) 3L else 0L)
    expect_false(any(grepl("Node [", out, fixed = TRUE)))
    # V3's table: a header naming both parents, then one row per parent
    # configuration, the first parent slowest
    at <- which(out == "  P(V3 | V1, V2):")
    expect_length(at, 1L)
    expect_identical(strsplit(trimws(out[at + 1L]), " +")[[1]],
                     c("V1", "V2", "C1", "C2", "C3", "C4"))
    rows <- strsplit(trimws(out[at + 1L + 1:6]), " +")
    for (a in 1:2) for (b in 1:3) {
      row <- rows[[(a - 1) * 3 + b]]
      expect_identical(row[1:2], c(paste0("C", a), paste0("C", b)))
      expect_equal(as.numeric(row[3:6]), round(net@probabilities[[3]][[a]][[b]], 4))
    }
    means <- strsplit(trimws(out[which(out == "V2: 3 categories, parents V1") + 2L]), " +")[[1]]
    expect_identical(means[1], "mean")
    expect_equal(as.numeric(means[-1]), net@betas[[2]])
    if (model == "Vgaus") {
      # each category's own variance under its mean
      at <- which(out == "V2: 3 categories, parents V1") + 3L
      spread <- strsplit(trimws(out[at]), " +")[[1]]
      expect_identical(spread[1], "variance")
      expect_equal(as.numeric(spread[-1]), net@variances[[2]])
    }
  }
  broken <- hv_net3()
  broken@probabilities[[3]] <- list(1)
  out <- shown_lines(broken)
  expect_true(any(grepl("cannot be rendered", out)))
  expect_true("V2: 3 categories, parents V1" %in% out)
})

test_that("summary of a network lists its structure and parameters", {
  net <- hv_net3()
  s <- summary(net)
  expect_identical(s$parameters, coef(net))
  out <- capture.output(print(s))
  expect_match(out[1], "^Gaussian mixture network: 3 nodes, complexity 0, log-likelihood -12.5$")
  expect_true(any(grepl("^ +V3 +4 +V1, V2$", out)))
  # means and variances far apart in size each print to 4 digits, not in
  # powers of ten
  net@betas[[1]] <- c(137.025, 5.25)
  net@sigmas[1:2] <- c(6416.3, 0.074409)
  out <- capture.output(print(summary(net)))
  expect_true(any(grepl("^ +V1 +C1 +[0-9.]+ +137.0 +6416$", out)))
  expect_true(any(grepl("^ +V2 +C1 +[0-9.]+ +[-0-9.]+ +0.07441$", out)))
  expect_false(any(grepl("e[+-]0", out)))
})
