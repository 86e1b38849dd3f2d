# Whitelists and blacklists: a whitelisted arc in every network returned,
# a blacklisted one in none, orders moved to allow the whitelist.

has_arc <- function(net, from, to) {
  e <- halvik:::.hv_edges(net)
  any(e$from == from & e$to == to)
}

test_that("a whitelisted arc is in every network and a blacklisted one in none", {
  x <- datasets::iris[, 1:4]
  white <- data.frame(from = "Sepal.Width", to = "Petal.Width")
  black <- cbind("Petal.Length", "Petal.Width")
  set.seed(1)
  plain <- quiet_unsettled(hvSearch(x, 2L, emIterations = 10L))
  # without the lists the search does use the blacklisted arc, and leaves
  # the whitelisted one out of some network
  expect_true(any(vapply(unclass(plain), has_arc, logical(1), "Petal.Length", "Petal.Width")))
  expect_false(all(vapply(unclass(plain), has_arc, logical(1), "Sepal.Width", "Petal.Width")))
  runs <- list(one = list(2L), counts = list(1:2), starts = list(2L, starts = 2L),
               found = list(2L, refine = FALSE))
  for (k in names(runs)) {
    set.seed(1)
    fit <- quiet_unsettled(do.call(hvSearch, c(list(x), runs[[k]], list(
      emIterations = 10L, whitelist = white, blacklist = black))))
    nets <- unclass(fit)
    expect_true(all(vapply(nets, has_arc, logical(1), "Sepal.Width", "Petal.Width")), info = k)
    expect_false(any(vapply(nets, has_arc, logical(1), "Petal.Length", "Petal.Width")), info = k)
    expect_true(all(vapply(nets, halvik:::.hv_obeys_arcs, logical(1), attr(fit, "arcs"))), info = k)
    # one network per complexity, each counting its free parameters
    cx <- vapply(nets, function(n) n@complexity, integer(1))
    expect_identical(anyDuplicated(paste(halvik:::.hv_net_counts(fit), cx)), 0L, info = k)
    expect_identical(cx, vapply(nets, function(n) as.integer(halvik:::.hv_df(n, n@model)), integer(1)),
                     info = k)
  }
})

test_that("an added arc leaves the network's distribution as it was until it is fitted", {
  x <- datasets::iris[, 1:4]
  set.seed(2)
  net <- quiet_unsettled(hvSearch(x, 2L, maxParents = 0L, emIterations = 10L, refine = FALSE))[[1]]
  white <- cbind(from = c("Sepal.Length", "Sepal.Width"), to = "Petal.Width")
  added <- halvik:::.hv_with_arcs(net, white, "Gaus")
  expect_identical(halvik:::.hv_structure(added)$Petal.Width, c("Sepal.Length", "Sepal.Width"))
  expect_equal(logLik(added, x, perObservation = TRUE), logLik(net, x, perObservation = TRUE),
               tolerance = 1e-12)
  # two parents of two categories: three more rows of one free entry each
  expect_identical(added@complexity, net@complexity + 3L)
})

test_that("orders are moved as little as the whitelist needs", {
  v <- c("a", "b", "c", "d")
  cases <- list(
    list(white = cbind("a", "b"), preferred = c(2L, 1L, 3L, 4L), want = c(1L, 2L, 3L, 4L)),
    list(white = cbind("d", "a"), preferred = 1:4, want = c(2L, 3L, 4L, 1L)),
    list(white = cbind("a", "c"), preferred = c(3L, 4L, 1L, 2L), want = c(4L, 1L, 3L, 2L)),
    list(white = cbind("b", "c"), preferred = c(2L, 3L, 1L, 4L), want = c(2L, 3L, 1L, 4L)),
    list(white = rbind(c("a", "b"), c("b", "c"), c("c", "a")), preferred = 1:4, want = NA_integer_))
  for (case in cases)
    expect_identical(halvik:::.hv_arc_order(case$white, v, case$preferred), case$want,
                     info = paste(case$white, collapse = " "))
})

test_that("bad lists are refused with the list's name", {
  x <- datasets::iris[1:30, 1:4]
  cases <- list(
    list(list(whitelist = cbind("Petal.Length", "Petals")), "'whitelist' names an unknown variable: Petals"),
    list(list(blacklist = data.frame(from = "a", to = "b", w = 1)), "'blacklist' must be a data frame or matrix of two columns"),
    list(list(whitelist = cbind("Sepal.Width", "Sepal.Width")), "'whitelist' has an arc from a variable to itself: Sepal.Width"),
    list(list(whitelist = cbind("Sepal.Width", "Petal.Width"), blacklist = cbind("Sepal.Width", "Petal.Width")),
         "an arc is on both 'whitelist' and 'blacklist': Sepal.Width -> Petal.Width"),
    list(list(whitelist = rbind(c("Sepal.Width", "Petal.Width"), c("Petal.Width", "Sepal.Width"))),
         "'whitelist' forms a cycle"),
    list(list(whitelist = cbind("Petal.Width", "Sepal.Width")),
         "'whitelist' contradicts 'order': Petal.Width -> Sepal.Width"),
    list(list(numCategories = 1:2, whitelist = cbind("Petal.Width", "Sepal.Width")),
         "'whitelist' contradicts 'order'"),
    list(list(fixedParentsPool = list(Petal.Width = "Sepal.Width"), blacklist = cbind("Sepal.Width", "Petal.Width")),
         "'fixedParentsPool' holds the blacklisted arc Sepal.Width -> Petal.Width"))
  for (case in cases)
    expect_error(do.call(hvSearch, c(list(x), case[[1]])), case[[2]], fixed = TRUE, info = case[[2]])
  expect_error(hvOrderSearch(x, whitelist = rbind(c("Sepal.Width", "Petal.Width"), c("Petal.Width", "Sepal.Width"))),
               "'whitelist' forms a cycle")
})

test_that("the order search keeps to orders that allow bnlearn's hc() arcs of quakes", {
  skip_if_not_installed("bnlearn")
  q <- as.data.frame(lapply(datasets::quakes, as.numeric))
  white <- bnlearn::arcs(bnlearn::hc(q))
  set.seed(3)
  fit <- quiet_unsettled(hvOrderSearch(q, numCategories = 2L, whitelist = white, emIterations = 8L,
                                       maxRounds = 1L))
  expect_true(all(vapply(unclass(fit), halvik:::.hv_obeys_arcs, logical(1), attr(fit, "arcs"))))
  for (o in strsplit(attr(fit, "orders")$order, ", ")) {
    rank <- match(names(q), o)
    names(rank) <- names(q)
    expect_true(all(rank[white[, 1]] < rank[white[, 2]]), info = paste(o, collapse = " "))
  }
})
