# The user functions: R orientation, column matching, model choice, errors.

test_that("hvSimulate returns one row per observation, columns named by node", {
  net <- hv_fixture(parents = list(NULL, NULL, NULL), probabilities = list(1, 1, 1),
                    betas = list(1, 2, 3), sigmas = c(0, 0, 0), nodes = c("a", "b", "c"))
  x <- hvSimulate(net, 4)
  expect_identical(x, matrix(rep(c(1, 2, 3), each = 4), 4, 3,
                             dimnames = list(NULL, c("a", "b", "c"))))
  expect_identical(dim(hvSimulate(net, 0)), c(0L, 3L))
  set.seed(3)
  a <- hvSimulate(hv_net3(), 20)
  set.seed(3)
  expect_identical(hvSimulate(hv_net3(), 20), a)
  bad <- net
  bad@sigmas <- 1
  expect_error(hvSimulate(bad, 2), "'network' cannot be sampled")
  for (n in list(-1, 1.5, NA, c(1, 2), "3"))
    expect_error(hvSimulate(net, n), "'n' must be")
  expect_error(hvSimulate(list(), 2), "'network' must be")
  expect_error(hvSimulate(net, 2, model = "binomial"), "'model' must be one of")
})

test_that("the model comes from the object unless given", {
  root <- hv_root(c(0, 10), c(0.5, 0.5), 1, model = "Pois")
  x <- matrix(c(0, 0, 10), ncol = 1, dimnames = list(NULL, "V1"))
  expect_identical(hvRefit(root, x)@model, "Pois")
  expect_identical(hvRefit(root, x, model = "gaussian")@model, "Gaus")
  expect_identical(hvRefit(root, x, model = "Exp")@model, "Exp")
})

test_that("hvPredict fills missing values and keeps the data's shape and class", {
  root <- hv_root(c(0, 10), c(0.3, 0.7), 1, nodes = "x")
  df <- data.frame(id = 1:3, x = c(NA, 2, NA))
  out <- hvPredict(root, df)
  expect_s3_class(out, "data.frame")
  expect_identical(out$id, 1:3)
  expect_equal(out$x, c(7, 2, 7), tolerance = 1e-12)
  m <- matrix(c(NA, 1), ncol = 1)
  expect_equal(hvPredict(root, m), matrix(c(7, 1), ncol = 1), tolerance = 1e-12)
  expect_error(hvPredict(root, data.frame(y = 1)), "'newdata' has no column for node x")
  expect_error(hvPredict(root, matrix(1, 2, 2)), "'newdata' has 2 columns but the network has 1 node")
  expect_error(hvPredict(root, data.frame(x = "a")), "'newdata' must be numeric")
  expect_error(hvPredict(root, 1:3), "'newdata' must be a matrix or data frame")
})

test_that("columns are matched by name in any order", {
  net <- hv_net3()
  set.seed(5)
  x <- hvSimulate(net, 30)
  shuffled <- as.data.frame(x[, c(3, 1, 2)])
  expect_identical(hvNodeLoglik(net, shuffled), hvNodeLoglik(net, x))
  expect_identical(hvRefit(net, shuffled), hvRefit(net, unname(x)))
})

test_that("hvRefit reweighs a root's table", {
  root <- hv_root(c(0, 10), c(0.5, 0.5), 1)
  out <- hvRefit(root, matrix(c(0, 0, 10), ncol = 1))
  expect_s4_class(out, "hvNetwork")
  expect_equal(out@probabilities[[1]], c(2, 1) / 3, tolerance = 1e-10)
})

test_that("hvNodeLoglik takes nodes by name or number and names the result", {
  net <- hv_net3()
  set.seed(9)
  x <- hvSimulate(net, 25)
  all <- hvNodeLoglik(net, x)
  expect_identical(names(all), c("V1", "V2", "V3"))
  expect_identical(hvNodeLoglik(net, x, c("V3", "V1")), all[c("V3", "V1")])
  expect_identical(hvNodeLoglik(net, x, 2), all["V2"])
  expect_true(all(is.finite(all)))
  for (nodes in list("V9", 0, 4, 1.5, NA))
    expect_error(hvNodeLoglik(net, x, nodes), "'nodes'")
  bad <- net
  bad@sigmas <- 1
  # as logLik refuses it: without its variance no node's figure is defined
  expect_error(hvNodeLoglik(bad, x, 1), "node V1 has no mean or no positive variance", fixed = TRUE)
  expect_error(logLik(bad, x), "node V1 has no mean or no positive variance", fixed = TRUE)
})
