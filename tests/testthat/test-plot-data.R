# The plots of a network with data draw what mclust users read: the
# points coloured by the most probable hidden category, sized by its
# uncertainty, and the network's densities; checked against an
# enumeration of the hidden categories in plain R (helper-em.R).

# Every node's posterior over its categories given each row of x, and the
# prior probability of every joint configuration, by enumeration.
enumerated <- function(net, x, model) {
  s <- em_state(net)
  e <- em_expect(s, x, model)
  post <- lapply(seq_along(s$cats), function(v)
    vapply(seq_len(s$cats[v]), function(k) rowSums(e$post[, e$configs[, v] == k, drop = FALSE]),
           numeric(nrow(x))))
  prior <- exp(Reduce(`+`, lapply(seq_along(s$cats), function(v)
    log(s$tables[[v]][cbind(e$rows[[v]], e$configs[, v])]))))
  list(post = post, configs = e$configs, prior = prior, state = s)
}

test_that("classification and uncertainty colour each row's points by its variable's category", {
  pdf(NULL)
  on.exit(dev.off())
  net <- em_net("Gaus", seed = 11)
  x <- as.data.frame(em_data(net, 80, missing = 0, seed = 12))
  ref <- enumerated(net, x, "Gaus")
  mclust_cols <- c("dodgerblue2", "red3", "green3")
  mclust_pch <- c(16, 0, 17)
  drawn <- plot(net, x, what = "classification")$points
  # every ordered pair of the four variables, every row
  expect_identical(nrow(drawn), 4L * 3L * 80L)
  for (v in seq_along(net@nodes)) {
    mine <- drawn[drawn$row == net@nodes[v], ]
    k <- max.col(ref$post[[v]], ties.method = "first")
    expect_identical(mine$col, rep(mclust_cols[k], 3L), info = v)
    expect_identical(mine$pch, rep(mclust_pch[k], 3L), info = v)
    expect_identical(mine$y, rep(x[[v]], 3L), info = v)
  }
  # one node's categories colour every panel
  by <- plot(net, x, what = "classification", by = "x2", dimens = c("x1", "x3"))$points
  expect_identical(unique(paste(by$row, by$column)), c("x1 x3", "x3 x1"))
  expect_identical(by$col, rep(mclust_cols[max.col(ref$post[[2]], ties.method = "first")], 2L))
  # uncertainty: 1 - the largest posterior, the less sure drawn larger
  u <- plot(net, x, what = "uncertainty")$points
  for (v in seq_along(net@nodes)) {
    mine <- u[u$row == net@nodes[v] & u$column == net@nodes[if (v == 1L) 2L else 1L], ]
    want <- 1 - apply(ref$post[[v]], 1, max)
    expect_equal(mine$uncertainty, want, tolerance = 1e-10, info = v)
    expect_identical(order(mine$cex), order(want), info = v)
    expect_identical(substr(mine$col, 1, 7),
                     substr(grDevices::adjustcolor(mclust_cols[max.col(ref$post[[v]], "first")]), 1, 7))
  }
})

test_that("density draws the network's density of every pair and of every variable", {
  pdf(NULL)
  on.exit(dev.off())
  for (model in c("Gaus", "Pois")) {
    net <- em_net(model, seed = 13)
    x <- em_data(net, 60, missing = 0, seed = 14)
    ref <- enumerated(net, x, model)
    s <- ref$state
    dens <- function(v, g) vapply(seq_len(s$cats[v]), function(k)
      exp(em_log_density(model, g, s$betas[[v]][k], s$sigmas[v])), numeric(length(g)))
    drawn <- plot(net, x, what = "density", ngrid = 15L)$density
    pair <- drawn[["x1:x3"]]
    # the sum over every joint configuration of its probability times the
    # two variables' densities under it
    fa <- dens(1, pair$x)
    fb <- dens(3, pair$y)
    want <- Reduce(`+`, lapply(seq_along(ref$prior), function(r)
      ref$prior[r] * outer(fa[, ref$configs[r, 1]], fb[, ref$configs[r, 3]])))
    expect_equal(unname(pair$density), want, tolerance = 1e-10, info = model)
    one <- drawn[["x2"]]
    marginal <- tapply(ref$prior, ref$configs[, 2], sum)
    expect_equal(one$density, drop(dens(2, one$x) %*% marginal), tolerance = 1e-10, info = model)
    if (model == "Pois")
      expect_true(all(one$x == round(one$x)))
  }
})

test_that("a search result plots its chosen network on its data, and bad requests say why", {
  pdf(NULL)
  on.exit(dev.off())
  fit <- iris_search()
  mine <- plot(fit, what = "classification")
  expect_identical(mine, plot(hvBest(fit), datasets::iris[, 1:4], what = "classification"))
  net <- hvBest(fit)
  expect_error(plot(net, what = "density"), "'data' is needed for what = \"density\"")
  expect_error(plot(net, datasets::iris[, 1:4], dimens = "Sepal.Width"),
               "'dimens' must name at least two variables")
  expect_error(plot(net, datasets::iris[, 1:4], by = c("Sepal.Width", "Petal.Width")),
               "'by' must name one node")
  expect_error(plot(net, datasets::iris[, 1:4], what = "densities"), "'what' must be")
})

test_that("the plot of several counts gives every count its own colour, none black", {
  pdf(NULL)
  on.exit(dev.off())
  set.seed(15)
  fit <- quiet_unsettled(hvSearch(datasets::faithful, 1:3, maxParents = 1L, emIterations = 10L,
                                  criterion = "AIC"))
  tab <- plot(fit)
  drawn <- attr(tab, "drawn")
  expect_identical(unique(drawn$series), c("1 category", "2 categories", "3 categories"))
  cols <- tapply(drawn$col, drawn$series, unique)
  expect_identical(length(unique(unlist(cols))), 3L)
  expect_false(any(colSums(grDevices::col2rgb(unlist(cols))) == 0))
  # the result's criterion, AIC, is what is drawn
  expect_identical(drawn$value, tab$AIC)
  # the criteria of the chosen count, named in the title
  chosen <- attr(plot(fit, what = "criteria"), "drawn")
  expect_identical(sort(unique(chosen$complexity)),
                   sort(tab$complexity[tab$categories == tab$categories[summary(fit)$best]]))
})
