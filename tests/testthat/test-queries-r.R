# The user functions over the categorical queries: names, orders and
# argument checks.  Expected values come from plain R arithmetic.

pA <- c(0.3, 0.7)
pB <- rbind(c(0.5, 0.3, 0.2), c(0.1, 0.6, 0.3))
pC <- rbind(c(0.9, 0.1), c(0.4, 0.6), c(0.25, 0.75))
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"), maxParents = 1L,
           parents = list(NULL, 1L, 2L), maxCategories = 3L,
           categories = list(c("a1", "a2"), c("b1", "b2", "b3"), c("c1", "c2")),
           probabilities = list(pA, list(pB[1, ], pB[2, ]), list(pC[1, ], pC[2, ], pC[3, ])),
           betas = list(c(1, 2), c(1, 2, 3), c(1, 2)), sigmas = c(1, 1, 1))
J <- array(0, c(2, 3, 2), dimnames = list(A = c("a1", "a2"), B = c("b1", "b2", "b3"),
                                           C = c("c1", "c2")))
for (a in 1:2) for (b in 1:3) for (c in 1:2) J[a, b, c] <- pA[a] * pB[a, b] * pC[b, c]

test_that("hvMarginal names categories and nodes", {
  expect_equal(hvMarginal(net, "C"), apply(J, 3, sum), tolerance = 1e-12)
  m <- hvMarginal(net, c(3, 1))
  expect_identical(names(m), c("C", "A"))
  expect_equal(m$A, c(a1 = 0.3, a2 = 0.7), tolerance = 1e-12)
})

test_that("hvJoint follows the request order, or the pool with ancestors", {
  expect_equal(hvJoint(net, c("C", "A")), aperm(apply(J, c(1, 3), sum), c(2, 1)),
               tolerance = 1e-12)
  expect_equal(hvJoint(net, c("A", "C")), apply(J, c(1, 3), sum), tolerance = 1e-12)
  expect_equal(hvJoint(net, c("B", "C", "A")), aperm(J, c(2, 3, 1)), tolerance = 1e-12)
  expect_equal(hvJoint(net, "C", ancestors = TRUE), J, tolerance = 1e-12)
  expect_equal(hvJoint(net, c("C", "A"), ancestors = TRUE), J, tolerance = 1e-12)
})

test_that("hvProb takes category labels or numbers", {
  AC <- apply(J, c(1, 3), sum)
  expect_equal(hvProb(net, c("C", "A"), c("c2", "a1")), AC["a1", "c2"], tolerance = 1e-12)
  expect_equal(hvProb(net, c(1, 3), list(1, "c2")), AC["a1", "c2"], tolerance = 1e-12)
  expect_equal(hvProb(net, "B", 3), sum(J[, 3, ]), tolerance = 1e-12)
})

test_that("hvAncestors gives node names", {
  expect_identical(hvAncestors(net, "C"), c("A", "B"))
  expect_identical(hvAncestors(net, c("B", "C")), c("A", "B"))
  expect_identical(hvAncestors(net, "A"), character(0))
})

test_that("hvParentSetPosterior labels the routine's four results", {
  obs <- c(C = 2, A = 1.2, B = 2.6)
  r <- hvParentSetPosterior(net, "B", observation = obs)
  raw <- hv_call("parentSetProb", net, 2L, 1L, matrix(c(1.2, 2.6, 2), ncol = 1), NULL)
  expect_identical(unname(r$prior), raw[[1]])
  expect_identical(names(r$posterior), c("b1", "b2", "b3"))
  expect_identical(dim(r$jointPosterior), c(2L, 3L))
  expect_identical(names(dimnames(r$jointPrior)), c("A", "B"))
  expect_equal(r$jointPrior, pA * pB, ignore_attr = TRUE, tolerance = 1e-12)
  expect_identical(as.vector(t(r$jointPosterior)), raw[[4]])
  none <- hvParentSetPosterior(net, "B", parents = character(0), observation = c(1, 2, 1))
  expect_null(none$jointPrior)
})

test_that("the functions name the argument they refuse", {
  cases <- list(
    list(quote(hvMarginal(net, "D")), "'nodes' names no node of the network: D"),
    list(quote(hvMarginal(net, 4)), "'nodes' must be node names or node numbers between 1 and 3"),
    list(quote(hvMarginal(1, 1)), "'network' must be"),
    list(quote(hvJoint(net, c("A", "A"))), "'nodes' names a node more than once"),
    list(quote(hvJoint(net, "A", ancestors = NA)), "'ancestors' must be TRUE or FALSE"),
    list(quote(hvProb(net, c("A", "B"), "a1")), "'categories' must give one category"),
    list(quote(hvProb(net, "A", "b1")), "'categories' element 1 is not a category of node A"),
    list(quote(hvProb(net, "A", 3)), "'categories' element 1 is not a category of node A"),
    list(quote(hvParentSetPosterior(net, "B", observation = 1)), "'observation' must be"),
    list(quote(hvParentSetPosterior(net, "B", "B", c(1, 1, 1))), "'parents' must not contain"),
    list(quote(hvParentSetPosterior(net, c("A", "B"), observation = c(1, 1, 1))), "'node' must name one node"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("show and summary print the structure and the tables", {
  text <- hvTables(net)
  expect_identical(text, hv_call("prob_string", net@nodes, net@parents, net@categories,
                                 net@probabilities))
  shown <- paste(capture.output(show(net)), collapse = "\n")
  expect_match(shown, "Gaussian mixture network: 3 nodes", fixed = TRUE)
  expect_match(shown, "   b3 0.2500 0.7500", fixed = TRUE)
  s <- summary(net)
  expect_s3_class(s, "summary.hvNetwork")
  expect_identical(s$structure$parents, c("", "A", "B"))
  expect_identical(s$tables, text)
  broken <- net
  broken@probabilities[[3]] <- list(pC[1, ])
  expect_match(paste(capture.output(show(broken)), collapse = "\n"), "cannot be rendered",
               fixed = TRUE)
})
