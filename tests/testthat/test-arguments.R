# Arguments of the wrong type or value are errors that name the argument,
# for networks of one model and networks whose columns carry their own,
# whether or not the call would have used them.

test_that("wrong arguments are errors naming them", {
  net <- em_net("Gaus", 3L)
  x <- as.data.frame(em_data(net, 30L, 0, 3L))
  mixed <- mixed_fixture()
  set.seed(3)
  mx <- simulate(mixed, 30L)
  cases <- list(
    list(quote(hvCV(x, orders = "yes")), "'orders' must be TRUE or FALSE"),
    list(quote(hvCV(x, k = "a")), "'k' must be a single integer"),
    list(quote(hvCV(x, target = 3)), "'target' must name one column"),
    list(quote(hvCV(x, workerThreads = 0)), "'workerThreads' must be a single integer"),
    list(quote(hvBoot(x, orders = NA)), "'orders' must be TRUE or FALSE"),
    list(quote(hvBoot(mx, orders = 1:2)), "'orders' must be TRUE or FALSE"),
    list(quote(hvBoot(x, R = -1)), "'R' must be a single integer"),
    list(quote(hvBoot(x, threshold = "a")), "'threshold' must be a single number"),
    list(quote(hvSearch(x, cluster = 3)), "'cluster' must be NULL"),
    list(quote(hvSearch(mx, cluster = 3)), "'cluster' must be NULL"),
    list(quote(hvOrderSearch(x, maxRounds = "a")), "'maxRounds' must be a single integer"),
    list(quote(hvOrderSearch(mx, climb = "a")), "'climb' must be TRUE, FALSE or a list"),
    list(quote(hvOrderSearch(mx, neighbours = -1)), "'neighbours' must be a single integer"),
    list(quote(hvFit(net, x, tol = "a")), "'tol' must be a single non-negative number"),
    list(quote(hvFit(net, x, accelerate = NA)), "'accelerate' must be TRUE or FALSE"),
    list(quote(hvFit(net, x, 1, 2, 3, 4, 5, 6, 7, 8)), "unused argument for hvFit: an unnamed value"),
    list(quote(hvFit(mixed, mx, progress = "a")), "'progress' must be TRUE or FALSE"),
    list(quote(hvFit(mixed, mx, model = "poisson")), "'model' names one model for every node"),
    list(quote(hvFit(mixed, mx, prior = hvPrior())), "'prior' is a prior on Gaussian means"),
    list(quote(predict(net, x, type = 3)), "'type' must be \"response\", \"class\" or \"posterior\""),
    list(quote(predict(net, x, foo = 3)), "unused argument for predict: foo"),
    list(quote(predict(mixed, mx, model = "poisson")), "'model' names one model for every node"),
    list(quote(predict(mixed, "mx")), "'newdata' must be a matrix or data frame"),
    list(quote(logLik(mixed, mx, model = "poisson")), "'model' names one model for every node"),
    list(quote(hvPosterior(mixed, mx, model = "poisson")), "'model' names one model for every node"),
    list(quote(simulate(net, nsim = 2.5)), "'nsim' must be a single non-negative whole number"),
    list(quote(simulate(mixed, seed = "a")), "'seed' must be NULL or a single number"))
  for (case in cases)
    expect_error(suppressMessages(eval(case[[1]])), case[[2]], fixed = TRUE,
                 info = deparse(case[[1]]))
})

test_that("the order search of columns with models of their own climbs only when asked", {
  set.seed(4)
  mx <- simulate(mixed_fixture(), 200L)
  args <- list(mx, numCategories = 2L, maxParents = 1L, startOrders = 1L, maxRounds = 0L,
               progress = FALSE)
  search <- function(...) suppressMessages(suppressWarnings(do.call(hvOrderSearch, c(args, ...))))
  climbed <- search()
  plain <- search(climb = FALSE)
  expect_false(is.null(attr(climbed, "climb")))
  expect_null(attr(plain, "climb"))
})
