# Categorical queries on network objects.  Expected values come from plain
# R arithmetic on the fixtures' tables.

# A network object from per-node parents, category counts and nested
# probability lists; every node gets means and a variance.
make_net <- function(parents, cats, probs, model = "Gaus", objectName = "hvNetwork") {
  n <- length(cats)
  new("hvNetwork", objectName = objectName, model = model, numnodes = n,
      nodes = paste0("V", seq_len(n)), maxParents = max(0L, lengths(parents)),
      parents = parents, maxCategories = as.integer(max(cats)),
      categories = lapply(cats, function(k) paste0("C", seq_len(k))),
      probabilities = probs, betas = lapply(cats, function(k) as.numeric(seq_len(k))),
      sigmas = rep(1, n))
}

# The chain 1 -> 2 -> 3 with 2, 3 and 2 categories.
pA <- c(0.3, 0.7)
pB <- rbind(c(0.5, 0.3, 0.2), c(0.1, 0.6, 0.3))          # row: category of 1
pC <- rbind(c(0.9, 0.1), c(0.4, 0.6), c(0.25, 0.75))     # row: category of 2
chain <- make_net(list(NULL, 1L, 2L), c(2L, 3L, 2L),
                  list(pA, lapply(1:2, function(a) pB[a, ]), lapply(1:3, function(b) pC[b, ])))
# J[a, b, c] = P(1 = a, 2 = b, 3 = c)
J <- array(0, c(2, 3, 2))
for (a in 1:2) for (b in 1:3) for (c in 1:2) J[a, b, c] <- pA[a] * pB[a, b] * pC[b, c]
# A flat table over the dimensions of `x` in the given order, the last fastest.
last_fastest <- function(x) as.vector(aperm(x, rev(seq_along(dim(x)))))

# Node 4 has parents 2 and 3, which both have the root 1 as parent.
diamond <- make_net(list(NULL, 1L, 1L, c(2L, 3L)), rep(2L, 4),
                    list(c(0.5, 0.5), list(c(0.5, 0.5), c(0.5, 0.5)),
                         list(c(0.5, 0.5), c(0.5, 0.5)),
                         list(list(c(0.5, 0.5), c(0.5, 0.5)), list(c(0.5, 0.5), c(0.5, 0.5)))))

q <- function(name, ...) {
  expect_balanced(value <- hv_call(name, ...))
  value
}

test_that("findParentPool lists ancestors every node after its own", {
  cases <- list(list(chain, 1L, NULL), list(chain, 2L, 1L), list(chain, 3L, c(1L, 2L)),
                list(chain, c(3L, 2L), c(1L, 2L)), list(chain, c(2L, 3L), c(1L, 2L)),
                list(chain, 0L, NULL), list(chain, 4L, NULL), list(chain, integer(0), NULL),
                list(chain, c(3L, 9L, NA), c(1L, 2L)), list(chain, c(1L, 1L), NULL),
                list(chain, 3, c(1L, 2L)), list(diamond, 4L, c(1L, 2L, 3L)),
                list(diamond, c(3L, 2L), 1L))
  for (case in cases)
    expect_identical(q("findParentPool", case[[1]], case[[2]]), case[[3]],
                     info = paste(deparse(case[[2]]), collapse = ""))
})

test_that("marginalProb sums out every other node of the joint pool", {
  expect_equal(q("marginalProb", chain, 1L), pA, tolerance = 1e-12)
  expect_equal(q("marginalProb", chain, 2L), colSums(pA * pB), tolerance = 1e-12)
  expect_equal(q("marginalProb", chain, 3L), apply(J, 3, sum), tolerance = 1e-12)
  # The parent varies slowest whatever the request order.
  AB <- apply(J, c(1, 2), sum)
  expect_equal(q("marginalProb", chain, c(2L, 1L)), last_fastest(AB), tolerance = 1e-12)
  expect_equal(q("marginalProb", chain, c(1L, 2L)), last_fastest(AB), tolerance = 1e-12)
  expect_equal(q("marginalProb", chain, c(3L, 1L)), last_fastest(apply(J, c(1, 3), sum)),
               tolerance = 1e-12)
  expect_equal(q("marginalProb", chain, c(3L, 2L, 1L)), last_fastest(J), tolerance = 1e-12)
})

test_that("marginalProb and jointProb give NULL where there is nothing to compute", {
  no_tables <- chain
  no_tables@objectName <- "hvNetworkC"
  for (routine in c("marginalProb", "jointProb")) {
    for (nodes in list(0L, 4L, integer(0), c(1L, 4L), NA_integer_))
      expect_null(q(routine, chain, nodes))
    expect_null(q(routine, no_tables, 2L))
    expect_null(q(routine, no_tables, c(1L, 2L)))
  }
})

test_that("a node listed twice is an error for marginals and harmless for joints", {
  err <- expect_balanced(hv_call("marginalProb", chain, c(2L, 2L)))
  expect_match(conditionMessage(err), "rNodes lists node 2 more than once", fixed = TRUE)
  err <- expect_balanced(hv_call("getProbSlot", chain, c(1L, 2L, 1L), c(1L, 1L, 1L)))
  expect_match(conditionMessage(err), "rNodes lists node 1 more than once", fixed = TRUE)
  expect_equal(q("jointProb", chain, c(2L, 2L)), q("jointProb", chain, 2L))
})

test_that("getProbSlot reads one entry in either request order, 0 when it does not fit", {
  AB <- apply(J, c(1, 2), sum)
  cases <- list(list(2L, 2L, sum(pA * pB[, 2])), list(2L, 0L, 0), list(2L, 4L, 0),
                list(c(2L, 1L), c(3L, 2L), AB[2, 3]), list(c(1L, 2L), c(2L, 3L), AB[2, 3]),
                list(c(3L, 1L), c(2L, 1L), sum(J[1, , 2])), list(c(1L, 2L), 1L, 0),
                list(c(1L, 2L), c(1L, 2L, 1L), 0), list(c(1L, 2L), c(1L, 4L), 0),
                list(c(1L, 2L), c(3L, 1L), 0), list(c(1L, 2L), c(1L, NA), 0),
                list(c(3L, 2L, 1L), c(2L, 3L, 1L), J[1, 3, 2]))
  for (case in cases)
    expect_equal(q("getProbSlot", chain, case[[1]], case[[2]]), case[[3]], tolerance = 1e-12,
                 info = paste(deparse(case[1:2]), collapse = ""))
  expect_null(q("getProbSlot", chain, 5L, 1L))
})

test_that("jointProb returns the table over the pool, ancestors slowest", {
  expect_equal(q("jointProb", chain, 1L), pA, tolerance = 1e-12)
  expect_equal(q("jointProb", chain, 2L), last_fastest(pA * pB), tolerance = 1e-12)
  expect_equal(q("jointProb", chain, 3L), last_fastest(J), tolerance = 1e-12)
  expect_equal(q("jointProb", chain, c(3L, 1L)), last_fastest(J), tolerance = 1e-12)
})

test_that("the object's model does not matter", {
  pois <- chain
  pois@model <- "Pois"
  pois@sigmas <- numeric(0)
  expect_identical(q("marginalProb", pois, c(3L, 1L)), q("marginalProb", chain, c(3L, 1L)))
  expect_identical(q("jointProb", pois, 3L), q("jointProb", chain, 3L))
})

test_that("oversized marginals are refused before any table is built", {
  # 30 roots of 2 categories: the joint table would take 8589934592 bytes.
  n <- 30L
  wide <- make_net(vector("list", n), rep(2L, n), rep(list(c(0.5, 0.5)), n))
  expect_null(q("marginalProb", wide, seq_len(n)))
  expect_null(q("getProbSlot", wide, seq_len(n), rep(1L, n)))
  # A request within the limit still works.
  expect_equal(q("getProbSlot", wide, 1:3, c(1L, 2L, 1L)), 0.125)
})

# The posterior over configurations of `nodes` for observation x: prior
# times exp(-f * squared distance to the category numbers), f = 1 / 0.2.
posterior <- function(prior, cats, x) {
  grid <- as.matrix(rev(expand.grid(lapply(rev(cats), seq_len))))
  d2 <- rowSums((grid - matrix(x, nrow(grid), length(x), byrow = TRUE))^2)
  w <- prior * exp(-d2 / (2 * 0.1))
  w / sum(w)
}

test_that("parentSetProb gives the node's and the parent set's posteriors", {
  x <- c(1.2, 2.6, 2)
  samples <- cbind(x, c(2, 1, 1))
  r <- q("parentSetProb", chain, 2L, 1L, samples, NULL)
  pAB <- last_fastest(pA * pB)
  qAB <- posterior(pAB, c(2, 3), x[1:2])
  expect_equal(r[[3]], pAB, tolerance = 1e-12)
  expect_equal(r[[4]], qAB, tolerance = 1e-9)
  expect_equal(r[[1]], colSums(pA * pB), tolerance = 1e-12)
  expect_equal(r[[2]], colSums(matrix(qAB, 2, byrow = TRUE)), tolerance = 1e-9)
  # Without parents: only the node's own observation counts.
  r <- q("parentSetProb", chain, 2L, NULL, samples, NULL)
  expect_null(r[[3]])
  expect_null(r[[4]])
  expect_equal(r[[2]], posterior(colSums(pA * pB), 3, x[2]), tolerance = 1e-9)
})

test_that("parentSetProb leaves out what it cannot compute", {
  samples <- matrix(1, 3, 1)
  for (parents in list(4L, 0L, c(1L, 1L), 2L)) {
    r <- q("parentSetProb", chain, 2L, parents, samples, NULL)
    expect_equal(r[[1]], colSums(pA * pB), tolerance = 1e-12)
    expect_null(r[[3]])
  }
  r <- q("parentSetProb", chain, 7L, 1L, samples, NULL)
  expect_true(all(vapply(r, is.null, TRUE)))
})

test_that("parentSetProb checks its arguments in order", {
  m <- matrix(1, 3, 1)
  cases <- list(
    list(list(chain, 1L, NULL, c(1, 1, 1), NULL), "rSamples is not a matrix"),
    list(list(chain, factor("a"), globalenv(), c(1, 1, 1), 1), "rSamples is not a matrix"),
    list(list(chain, 1L, NULL, m, c(0, 0, 0)), "rPerturbations is not a vector"),
    list(list(chain, factor("a"), globalenv(), m, 1), "rPerturbations is not a vector"),
    list(list(chain, factor("a"), globalenv(), m, NULL), "rnode is not an integer"),
    list(list(chain, 1L, globalenv(), m, m), "rparents is not a vector"),
    list(list(chain, 1L, NULL, matrix(1, 2, 1), NULL), "rSamples has 2 rows; rNet has 3 nodes"))
  for (case in cases) {
    err <- expect_balanced(do.call(hv_call, c("parentSetProb", case[[1]])))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
})

test_that("parent numbers outside the network are refused", {
  bad <- chain
  bad@parents <- list(NULL, 1L, 5L)
  for (call in list(list("findParentPool", bad, 3L), list("marginalProb", bad, 3L),
                    list("jointProb", bad, 3L), list("getProbSlot", bad, 3L, 1L))) {
    err <- expect_balanced(do.call(hv_call, call))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "slot \"parents\"", fixed = TRUE)
  }
})

test_that("every network read is released, after results and after errors", {
  before <- netcounter()
  calls <- list(list("findParentPool", chain, c(3L, 2L)), list("marginalProb", chain, c(3L, 1L)),
                list("marginalProb", chain, c(2L, 2L)), list("getProbSlot", chain, 2L, 1L),
                list("jointProb", chain, 3L),
                list("parentSetProb", chain, 2L, 1L, matrix(1, 3, 1), NULL),
                list("parentSetProb", chain, 2L, 1L, matrix(1, 2, 1), NULL))
  for (call in calls)
    expect_balanced(do.call(hv_call, call))
  expect_identical(netcounter(), before)
})

test_that("nodes without categories or tables give NULL instead of a made-up table", {
  # Node 1 has no categories, so neither it nor its descendants have a table.
  zero <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"), maxParents = 1L,
              parents = list(NULL, 1L, 2L), maxCategories = 2L,
              categories = list(NULL, c("C1", "C2"), c("C1", "C2")),
              probabilities = list(NULL, list(), list(c(0.6, 0.4), c(0.2, 0.8))),
              betas = list(NULL, c(1, 2), c(1, 2)), sigmas = c(1, 1, 1))
  no_tables <- chain
  no_tables@objectName <- "hvNetworkC"
  for (net in list(zero, no_tables)) {
    expect_null(q("marginalProb", net, 3L))
    expect_null(q("getProbSlot", net, c(3L, 2L), c(1L, 1L)))
    expect_null(q("jointProb", net, c(3L, 1L)))
    r <- q("parentSetProb", net, 3L, 2L, matrix(1, 3, 1), NULL)
    expect_true(all(vapply(r, is.null, TRUE)))
  }
  expect_identical(q("findParentPool", zero, 3L), c(1L, 2L))
})
