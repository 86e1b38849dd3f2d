# hvOrderSearch: the search over variable orders, here and on a cluster.

# Six variables, two categories each: a -> b, a -> c, b -> d, (c, d) -> e,
# e -> f; observations with the columns shuffled.
six_node_data <- function(n, seed) {
  truth <- known_network(list(NULL, 1, 1, 2, c(3, 4), 5), 2L, names = letters[1:6])
  set.seed(seed)
  x <- hvSimulate(truth, n)
  list(truth = truth, x = x[, sample(6)])
}

test_that("the moves of an order are every order one variable's move away", {
  for (p in 2:5) {
    ord <- sample(p)
    moves <- halvik:::.hv_order_moves(ord)
    # brute force: permutations that equal `ord` once one variable is taken
    # out of both
    perms <- unique(lapply(seq_len(2000), function(i) sample(ord)))
    one_move <- Filter(function(q) !identical(q, ord) && any(vapply(ord, function(v)
      identical(q[q != v], ord[ord != v]), logical(1))), perms)
    key <- function(l) sort(vapply(l, paste, character(1), collapse = ","))
    expect_identical(key(moves), key(one_move))
    expect_length(moves, (p - 1)^2)
  }
})

test_that("bad arguments are refused with the argument's name", {
  x <- two_node_data(50L)
  cases <- list(
    list(list(order = c("b", "a")), "'order' is what hvOrderSearch searches"),
    list(list(orders = 2L), "unknown argument for hvOrderSearch: orders"),
    list(list(2L), "arguments passed on to hvSearch must be named"),
    list(list(fixedParentsPool = list(b = "a")), "'fixedParentsPool' ties variables to an order"),
    list(list(cluster = 2L), "'cluster' must be NULL or a cluster made by parallel::makeCluster"),
    list(list(startOrders = 0L), "'startOrders' must be a single integer of at least 1"),
    list(list(maxRounds = -1L), "'maxRounds' must be a single integer of at least 0"),
    list(list(criterion = "AIC"), "'criterion' must be \"score\" or \"BIC\""),
    list(list(maxParents = -1L), "'maxParents' must be a single integer of at least 0"))
  for (case in cases)
    expect_error(do.call(hvOrderSearch, c(list(x), case[[1]])), case[[2]], info = case[[2]])
})

test_that("from shuffled columns the order search finds the true skeleton", {
  d <- six_node_data(1000L, 2L)
  set.seed(1)
  res <- hvOrderSearch(d$x, maxParents = 2L, emIterations = 10L)
  expect_s3_class(res, "hvOrderSearchResult")
  expect_s3_class(res, "hvSearchResult")
  expect_identical(skeleton_of(best_network(res)), skeleton_of(d$truth))

  # the trace: distinct orders, the column order first, the chosen order is
  # the last one kept, and its value is the chosen network's BIC
  tried <- attr(res, "orders")
  expect_identical(tried$order[1], paste(colnames(d$x), collapse = ", "))
  expect_false(anyDuplicated(tried$order) > 0)
  expect_identical(tail(tried$order[tried$kept], 1), paste(attr(res, "order"), collapse = ", "))
  expect_identical(best_network(res)@nodes, attr(res, "order"))
  expect_equal(min(tried$BIC), BIC(logLik(best_network(res), d$x)), tolerance = 1e-9)
  expect_true(all(diff(tried$BIC[tried$kept]) < 0))
  out <- capture.output(print(res))
  expect_match(out[1], sprintf("^Order search: %d orders? tried in %d rounds?",
                               nrow(tried), max(tried$round)))
  expect_identical(out[2], paste("Order:", paste(attr(res, "order"), collapse = " < ")))
})

test_that("the same seed gives the same result with no cluster and on workers", {
  d <- six_node_data(300L, 5L)
  RNGkind("Mersenne-Twister")
  on.exit(RNGkind("default"))
  run <- function(cluster) {
    set.seed(7)
    res <- hvOrderSearch(d$x, maxParents = 2L, emIterations = 5L, starts = 2L,
                         startOrders = 3L, maxRounds = 1L, cluster = cluster)
    list(res = res, seed = .Random.seed)
  }
  alone <- run(NULL)
  expect_identical(RNGkind()[1], "Mersenne-Twister")
  psock <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(psock), add = TRUE)
  expect_identical(run(psock), alone)
  if (.Platform$OS.type == "unix") {
    # two workers where the check limits the cores, else three
    fork <- parallel::makeForkCluster(if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) 2L else 3L)
    on.exit(parallel::stopCluster(fork), add = TRUE)
    expect_identical(run(fork), alone)
  }
  # another seed draws other random orders and starts
  set.seed(8)
  other <- hvOrderSearch(d$x, maxParents = 2L, emIterations = 5L, starts = 2L,
                         startOrders = 3L, maxRounds = 0L)
  expect_false(identical(attr(other, "orders")$order[2:3], attr(alone$res, "orders")$order[2:3]))
})

test_that("errors and warnings of the candidate searches reach the caller once", {
  x <- two_node_data(60L)
  x[3, 1] <- NA
  warned <- character(0)
  res <- withCallingHandlers(
    hvOrderSearch(x, maxParents = 1L, maxComplexity = 1L, emIterations = 2L, maxRounds = 1L),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  # both orders of the two variables were searched, each warned; the
  # chosen order's search says it did not settle
  expect_identical(warned[1], "Set maxComplexity = 8")
  expect_length(warned, 2L)
  expect_match(warned[2], "stopped at emIterations = 2 iterations")
  # the row with a missing value is used
  expect_identical(attr(res, "dropped"), 0L)
  expect_identical(attr(res, "n"), 60L)
  expect_error(hvOrderSearch(x[-3, ], model = "poisson"),
               "'data' must be non-negative for the Poisson model")
})

test_that("with criterion \"score\" orders are compared, and traced, by the score", {
  x <- two_node_data(200L)[, 2:1]
  res <- hvOrderSearch(x, maxParents = 1L, emIterations = 5L, criterion = "score")
  tried <- attr(res, "orders")
  expect_identical(names(tried), c("round", "order", "score", "kept"))
  s <- summary(res)
  expect_identical(s$criterion, "score")
  expect_equal(max(tried$score), s$table$score[s$best], tolerance = 1e-12)
  expect_identical(paste(attr(res, "order"), collapse = ", "),
                   tried$order[which.max(tried$score)])
})
