# simulate, coef, as.data.frame, plot and the graph conversions.

test_that("simulate draws a data frame the way stats::simulate does", {
  net <- hv_net3()
  set.seed(4)
  before <- .Random.seed
  a <- simulate(net, 7)
  set.seed(4)
  b <- hvSimulate(net, 7)
  expect_s3_class(a, "data.frame")
  expect_identical(names(a), net@nodes)
  expect_identical(attr(a, "seed"), before)
  attr(a, "seed") <- NULL
  expect_identical(a, as.data.frame(b))
  # a given seed reproduces the draws and leaves the stream where it was
  set.seed(9)
  s1 <- simulate(net, 5, seed = 21)
  u <- runif(1)
  set.seed(9)
  expect_identical(runif(1), u)
  expect_identical(simulate(net, 5, seed = 21), s1)
  expect_identical(as.vector(attr(s1, "seed")), 21)
  expect_identical(attr(attr(s1, "seed"), "kind"), as.list(RNGkind()))
  expect_identical(dim(simulate(net, 0)), c(0L, 3L))
  for (nsim in list(-1, 2.5, NA, 1:2, "3"))
    expect_error(simulate(net, nsim), "'nsim' must be")
  res <- iris_search()
  best <- res[[summary(res)$best]]
  expect_identical(simulate(res, 4, seed = 3), simulate(best, 4, seed = 3))
})

test_that("coef gives each category's marginal probability, mean and variance", {
  cases <- list(gaussian = hv_net3(), poisson = hv_net3(model = "Pois"),
                searched = iris_search()[[3]])
  for (name in names(cases)) {
    net <- cases[[name]]
    cf <- coef(net)
    K <- lengths(net@categories)
    expect_identical(cf$node, rep(net@nodes, K), info = name)
    expect_identical(cf$category, unlist(net@categories), info = name)
    expect_equal(cf$probability, unlist(brute_marginals(net)), tolerance = 1e-12, info = name)
    expect_identical(cf$mean, unlist(net@betas), info = name)
    if (net@model == "Gaus")
      expect_identical(cf$variance, rep(net@sigmas, K), info = name)
    else
      expect_false("variance" %in% names(cf), info = name)
  }
  res <- iris_search()
  expect_identical(coef(res), coef(res[[summary(res)$best]]))
})

test_that("a search result's logLik, AIC, BIC, nobs and predict are its chosen network's", {
  res <- iris_search()
  s <- summary(res, criterion = "BIC")
  byBic <- res
  attr(byBic, "criterion") <- "BIC"
  best <- res[[s$best]]
  ll <- logLik(byBic)
  expect_identical(ll, logLik(best, iris[, 1:4]))
  expect_identical(nobs(byBic), 150L)
  expect_equal(BIC(byBic), s$table$BIC[s$best], tolerance = 1e-12)
  expect_equal(AIC(byBic), -2 * as.numeric(ll) + 2 * best@complexity, tolerance = 1e-12)
  miss <- iris[1:4, 1:4]
  miss[2, 3] <- NA
  expect_identical(predict(byBic, miss), predict(best, miss))
  attr(byBic, "data") <- NULL
  expect_error(logLik(byBic), "kept no observations")
})

test_that("an argument the methods have no use for is an error, not dropped", {
  res <- iris_search()
  net <- hvBest(res)
  x <- iris[1:10, 1:4]
  # each would otherwise give the figure of the search's own 150 rows
  cases <- list(
    list(quote(logLik(net, newdata = x)), "unused argument for logLik: newdata; the observations go in 'data'"),
    list(quote(logLik(res, newdata = x)), "unused argument for logLik: newdata"),
    list(quote(nobs(net, newdata = x)), "unused argument for nobs: newdata"),
    list(quote(nobs(res, x)), "unused argument for nobs of a search result"),
    list(quote(simulate(net, 3, sed = 1)), "unused argument for simulate: sed"),
    list(quote(simulate(res, 3, 1, 2)), "unused argument for simulate: an unnamed value"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  expect_identical(nobs(net, x), 10L)
  expect_identical(logLik(res, x), logLik(net, x))
})

test_that("as.data.frame of a search summary marks the chosen network", {
  res <- iris_search()
  tab <- as.data.frame(summary(res))
  expect_identical(tab$complexity, vapply(res, function(n) n@complexity, integer(1)))
  expect_identical(which(tab$chosen), which.min(tab$BIC))
  net <- as.data.frame(summary(hv_net3()))
  expect_identical(net$parents, c("", "V1", "V1, V2"))
})

test_that("a network is drawn in topological layers, labelled by variable", {
  chain <- hv_fixture(parents = list(2L, NULL, 1L, c(1L, 3L)),
                      probabilities = list(list(c(.5, .5), c(.5, .5)), c(.5, .5),
                                           list(c(.5, .5), c(.5, .5)),
                                           list(list(c(.5, .5), c(.5, .5)),
                                                list(c(.5, .5), c(.5, .5)))),
                      betas = rep(list(c(0, 1)), 4), sigmas = rep(1, 4))
  res <- iris_search()
  cases <- c(list(net3 = hv_net3(), chain = chain), res)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (net in cases) {
    layout <- plot(net)
    expect_identical(layout$node, net@nodes)
    expect_layered(net, layout)
    expect_true(all(layout$x > 0 & layout$x < 1 & layout$y > 0 & layout$y < 1))
    # no two nodes of a layer share a place
    expect_false(anyDuplicated(paste(layout$layer, layout$x)) > 0)
  }
  expect_identical(plot(res, "network"), plot(res[[summary(res)$best]]))
  cyclic <- hv_fixture(parents = list(2L, 1L),
                       probabilities = rep(list(list(c(.5, .5), c(.5, .5))), 2),
                       betas = rep(list(c(0, 1)), 2), sigmas = c(1, 1))
  expect_error(plot(cyclic), "cycle")
})

test_that("a search result plots its criteria against complexity", {
  res <- iris_search()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  tab <- plot(res)
  expect_identical(structure(tab, drawn = NULL), summary(res)$table)
  # each point drawn is a network's figure, in the series' own colour
  drawn <- attr(tab, "drawn")
  expect_identical(unique(drawn$series), c("observed", "-BIC/2"))
  expect_identical(drawn$value, c(tab$observed, -tab$BIC / 2))
  expect_identical(length(unique(drawn$col)), 2L)
  expect_identical(unique(attr(plot(res, own = TRUE), "drawn")$series),
                   c("observed", "-BIC/2", "search's loglik", "search's score"))
  empty <- structure(list(), class = "hvSearchResult", n = 1L, model = "Gaus")
  expect_error(plot(empty), "no network")
  # the user's labels and limits replace the plot's own
  plot(res, xlab = "parameters", ylim = c(-2000, 0))
  expect_equal(graphics::par("usr")[3:4], c(-2000, 0) + c(-1, 1) * 0.04 * 2000)
  expect_error(plot(res, type = "b"), "'type': the plot draws its own points and steps")
})

# The edges of the largest network found on iris, as parent-child names.
largest_edges <- function(net) {
  edges <- do.call(rbind, lapply(seq_along(net@nodes), function(i)
    if (length(net@parents[[i]])) cbind(net@nodes[net@parents[[i]]], net@nodes[i])))
  sort(paste(edges[, 1], edges[, 2]))
}

test_that("a network converts to an igraph graph with the same edges", {
  skip_if_not_installed("igraph")
  res <- iris_search()
  net <- res[[length(res)]]
  g <- igraph::as.igraph(net)
  el <- igraph::as_edgelist(g)
  expect_identical(igraph::V(g)$name, net@nodes)
  expect_identical(sort(paste(el[, 1], el[, 2])), largest_edges(net))
  expect_identical(igraph::V(g)$categories, lengths(net@categories))
  expect_identical(igraph::as_edgelist(igraph::as.igraph(res)),
                   igraph::as_edgelist(igraph::as.igraph(res[[summary(res)$best]])))
})

test_that("a network converts to a bnlearn graph with the same arcs", {
  skip_if_not_installed("bnlearn")
  res <- iris_search()
  net <- res[[length(res)]]
  bn <- bnlearn::as.bn(net)
  arcs <- bnlearn::arcs(bn)
  expect_identical(bnlearn::nodes(bn), net@nodes)
  expect_identical(sort(paste(arcs[, 1], arcs[, 2])), largest_edges(net))
  expect_identical(bnlearn::arcs(bnlearn::as.bn(res)),
                   bnlearn::arcs(bnlearn::as.bn(res[[summary(res)$best]])))
})
