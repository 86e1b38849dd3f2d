# A network read from an object is checked as a whole before any routine
# works on it: each broken rule is an R error naming the slot, the node and
# the rule, raised after the network is released.

edited <- function(net = hv_net3(), ...) {
  changes <- list(...)
  for (s in names(changes))
    slot(net, s, check = FALSE) <- changes[[s]]
  net
}

test_that("each broken rule is an error naming slot, node and rule", {
  net <- hv_net3()
  p <- net@probabilities
  flat <- hv_fixture(parents = list(NULL), probabilities = list(0.4), betas = list(c(0, 1)),
                     sigmas = 1, class = "kovNetworkC")
  with_table <- function(node, value) { p[[node]] <- value; edited(probabilities = p) }
  with_betas <- function(node, value) { b <- net@betas; b[[node]] <- value; edited(betas = b) }
  cases <- list(
    list(edited(maxCategories = 2L), "Gaus",
         "network slot \"maxCategories\" (2) is below the 3 categories of node \"V2\""),
    list(edited(maxCategories = -5L), "Gaus", "\"maxCategories\" (-5) is below"),
    list(edited(parents = list(NULL, 2L, c(1L, 2L))), "Gaus",
         "slot \"parents\", node \"V2\": a node cannot be its own parent"),
    list(edited(parents = list(NULL, 1L, c(1L, 1L))), "Gaus",
         "slot \"parents\", node \"V3\": parent \"V1\" is listed twice"),
    list(edited(parents = list(3L, 1L, c(1L, 2L))), "Gaus",
         "slot \"parents\", node \"V1\": the parents form a cycle"),
    list(with_table(2, p[[2]][1]), "Gaus",
         "gen_prob_vector: Format error in problist. (network slot \"probabilities\", node \"V2\""),
    list(with_table(1, "a"), "Gaus", "Format error in problist. (network slot \"probabilities\", node \"V1\""),
    list(flat, "Gaus", "slot \"probabilities\", node \"V1\": the table must have 2 entries"),
    list(with_table(1, c(-0.15, 1.15)), "Gaus",
         "node \"V1\": entry 1 of row 1 is -0.15; probabilities must lie in [0, 1]"),
    list(with_table(1, c(NA, 1)), "Gaus", "node \"V1\": entry 1 of row 1 is NA"),
    list(with_table(1, c(0.3, 0.7 + 2e-6)), "Gaus",
         "node \"V1\": row 1 sums to 1.000002; every row must sum to 1"),
    list(with_table(2, list(c(0.2, 0.3, 0.5), c(0.3, 0.3, 0.3))), "Gaus",
         "node \"V2\": row 2 sums to 0.9"),
    list(edited(sigmas = c(1, -1, 1)), "Gaus",
         "slot \"sigmas\", node \"V2\": the variance is -1; variances must be finite and >= 0"),
    list(edited(sigmas = c(1, NA, 1)), "Gaus", "node \"V2\": the variance is NA"),
    list(edited(sigmas = c(1, Inf, 1)), "Gaus", "node \"V2\": the variance is Inf"),
    list(with_betas(3, c(1, NA, 3, 4)), "Gaus",
         "slot \"betas\", node \"V3\": mean 2 is NA; means must be finite"),
    list(with_betas(3, c(1, 2, -Inf, 4)), "Exp", "node \"V3\": mean 3 is -Inf; means must be finite"),
    list(with_betas(1, c(-1, 10)), "Pois",
         "slot \"betas\", node \"V1\": mean 1 is -1; Poisson and exponential means must be >= 0"),
    list(with_betas(1, c(-1, 10)), "Exp", "node \"V1\": mean 1 is -1; Poisson and exponential"))
  for (case in cases) {
    start <- netcounter()
    err <- expect_balanced(hv_call("hvSampleC", case[[1]], case[[2]], 5L))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[3]], fixed = TRUE, info = case[[3]])
    expect_identical(netcounter(), start)
  }
})

test_that("every routine that reads a network refuses a broken one", {
  cyclic <- edited(parents = list(3L, 1L, c(1L, 2L)))
  x <- matrix(1, 3, 2)
  calls <- list(quote(hv_call("hvPredictC", cyclic, "Gaus", x)),
                quote(hv_call("hvSetProbabilityC", cyclic, "Gaus", x)),
                quote(hv_call("hvNodeLoglikC", cyclic, "Gaus", 1L, x, NULL)),
                quote(hv_call("marginalProb", cyclic, 1L)),
                quote(hv_call("jointProb", cyclic, 1:2)),
                quote(hv_call("getProbSlot", cyclic, 1L, 1L)),
                quote(hv_call("findParentPool", cyclic, 1L)),
                quote(hv_call("parentSetProb", cyclic, 2L, 1L, x[, 1, drop = FALSE], NULL)),
                quote(hvMarginal(cyclic, "V1")), quote(hvAncestors(cyclic, "V3")))
  for (call in calls)
    expect_error(eval(call), "the parents form a cycle", fixed = TRUE, info = deparse(call))
})

test_that("the R functions refuse an object name that would leave out the tables", {
  net <- edited(objectName = "hvNetworkC")
  for (call in list(quote(hvSimulate(net, 2)), quote(hvMarginal(net, "V1"))))
    expect_error(eval(call), "'network' slot \"objectName\" must be \"hvNetwork\", \"kovNetwork\"",
                 fixed = TRUE)
})

test_that("the limits the rules allow are accepted", {
  net <- hv_net3()
  p <- net@probabilities
  p[[1]] <- c(0.4, 0.6 + 9e-7)          # within 1e-6 of 1
  p[[2]][[2]] <- c(0, 0, 0)             # a configuration no observation reached
  ok <- edited(net, probabilities = p, sigmas = c(0, 1, 1), maxCategories = 9L)
  zero_means <- edited(net, betas = list(c(0, 0), c(0, 5, 9), c(0, 1, 2, 3)))
  for (case in list(list(ok, "Gaus"), list(zero_means, "Pois"), list(zero_means, "Exp")))
    expect_identical(hv_rewrite(case[[1]], case[[2]])@probabilities, case[[1]]@probabilities)
})

test_that("every network the package writes passes the check", {
  set.seed(3)
  n <- 80
  a <- rpois(n, 3)
  data <- data.frame(a = a, b = rpois(n, 2 + 4 * (a > 3)), c = rpois(n, 1))
  for (model in c("gaussian", "poisson", "exponential", "category")) {
    x <- if (model %in% c("exponential", "category")) data + 0.5 else data
    # a short search: whether its EM settled does not matter here
    nets <- suppressWarnings(if (model == "category")
      hvSearch(x, numCategories = 2L, variance = "category", maxParents = 2L, emIterations = 4L)
    else
      hvSearch(x, numCategories = 2L, model = model, maxParents = 2L, emIterations = 4L))
    expect_gt(length(nets), 1)
    for (net in nets) {
      refit <- hvRefit(net, x)
      for (written in list(net, refit, hv_rewrite(refit, net@model, writer = "kov")))
        expect_s4_class(hv_rewrite(written, net@model), "hvNetwork")
    }
  }
})
