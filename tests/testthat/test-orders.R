# hvOrderSearch: the search over variable orders, here and on a cluster.

# Six variables, two categories each: a -> b, a -> c, b -> d, (c, d) -> e,
# e -> f; observations with the columns shuffled.
six_node_data <- function(n, seed) {
  truth <- known_network(list(NULL, 1, 1, 2, c(3, 4), 5), 2L, names = letters[1:6])
  set.seed(seed)
  x <- hvSimulate(truth, n)
  list(truth = truth, x = x[, sample(6)])
}

test_that("the screen scores every move as rescoring the whole order does", {
  d <- six_node_data(400L, 3L)
  scr <- halvik:::.hv_screen(d$x, list(numCategories = 2L, maxParents = 2L))
  p <- ncol(d$x)
  # local scores against soft counts summed configuration by configuration
  post <- unname(hvPosterior(hvSearch(d$x, maxParents = 0L, progress = FALSE)[[1]], d$x))
  soft_score <- function(v, set) {
    configs <- as.matrix(expand.grid(rep(list(1:2), length(set))))
    total <- 0
    for (j in seq_len(max(1L, nrow(configs)))) {
      w <- rep(1, nrow(d$x))
      for (m in seq_along(set))
        w <- w * post[[set[m]]][, configs[j, m]]
      counts <- colSums(w * post[[v]])
      total <- total + sum(counts * log(counts / sum(counts)))
    }
    total - (2 - 1) * 2^length(set) * log(nrow(d$x)) / 2
  }
  node <- scr$nodes[[4]]
  for (k in c(1L, 3L, length(node$sets)))
    expect_equal(node$score[k], soft_score(4L, node$sets[[k]]), tolerance = 1e-6)
  # an order's score: every variable's best set among those before it
  ord <- c(3L, 6L, 1L, 5L, 2L, 4L)
  now <- halvik:::.hv_screen_order(scr, ord)
  for (v in seq_len(p)) {
    before <- ord[seq_len(match(v, ord) - 1L)]
    fits <- vapply(scr$nodes[[v]]$sets, function(s) all(s %in% before), logical(1))
    expect_identical(now$score[v], max(scr$nodes[[v]]$score[fits]))
  }
  # moves scored swap by swap equal the rescored orders
  gain <- halvik:::.hv_screen_moves(scr, ord, now)
  for (i in seq_len(p)) for (j in seq_len(p)[-i])
    expect_equal(gain[i, j], halvik:::.hv_screen_order(scr, halvik:::.hv_move(ord, i, j))$total -
                   now$total, tolerance = 1e-9)
  # the screen's search reaches the best of all orders of five variables
  scr5 <- halvik:::.hv_screen(d$x[, 1:5], list(numCategories = 2L, maxParents = 2L))
  perms <- as.matrix(expand.grid(rep(list(1:5), 5)))
  perms <- perms[apply(perms, 1, function(r) !anyDuplicated(r)), ]
  all_orders <- apply(perms, 1, function(o) halvik:::.hv_screen_order(scr5, o)$total)
  set.seed(1)
  found <- halvik:::.hv_screen_search(scr5, list(1:5), kicks = 5L)
  expect_equal(found[[1]]$total, max(all_orders), tolerance = 1e-9)
})

test_that("bad arguments are refused with the argument's name", {
  x <- two_node_data(50L)
  cases <- list(
    list(list(order = c("b", "a")), "'order' is what hvOrderSearch searches"),
    list(list(orders = 2L), "unknown argument for hvOrderSearch: orders"),
    list(list(2L), "arguments passed on to hvSearch must be named"),
    list(list(fixedParentsPool = list(b = "a")), "'fixedParentsPool' ties variables to an order"),
    list(list(cluster = 2L), "'cluster' must be NULL, a cluster made by parallel::makeCluster, \"future\" or a function"),
    list(list(neighbours = -1L), "'neighbours' must be a single integer of at least 0"),
    list(list(climbs = 0L), "'climbs' must be a single integer of at least 1"),
    list(list(startOrders = 0L), "'startOrders' must be a single integer of at least 1"),
    list(list(maxRounds = -1L), "'maxRounds' must be a single integer of at least 0"),
    list(list(criterion = "BIC/2"), "'criterion' must be \"score\", \"BIC\", \"AIC\" or \"ICL\""),
    list(list(maxParents = -1L), "'maxParents' must be a single integer of at least 0"),
    list(list(refine = "yes"), "'refine' must be TRUE, FALSE or a list"))
  for (case in cases)
    expect_error(do.call(hvOrderSearch, c(list(x), case[[1]])), case[[2]], info = case[[2]])
})

test_that("from shuffled columns the order search does as well as the true order", {
  # model, categories, means, nodes, rows
  cases <- list(list("Gaus", 2L, c(0, 4), 6L, 800L),
                list("Pois", 3L, c(1, 8, 20), 8L, 1500L),
                list("Gaus", 3L, c(0, 4, 8), 10L, 1500L),
                list("Pois", 2L, c(1, 10), 12L, 1500L))
  for (case in cases) {
    info <- sprintf("%s, %d categories, %d nodes", case[[1]], case[[2]], case[[4]])
    truth <- known_network(random_parents(case[[4]], case[[4]]), case[[2]], model = case[[1]],
                           means = case[[3]])
    set.seed(case[[4]])
    x <- hvSimulate(truth, case[[5]])
    model <- if (case[[1]] == "Gaus") "gaussian" else "poisson"
    at_true <- quiet_unsettled(hvSearch(x, numCategories = case[[2]], model = model,
                                        maxParents = 2L, criterion = "BIC", progress = FALSE))
    shuffled <- x[, sample(ncol(x))]
    set.seed(1)
    res <- quiet_unsettled(hvOrderSearch(shuffled, numCategories = case[[2]], model = model,
                                         maxParents = 2L))
    bics <- function(r) vapply(r, function(net) BIC(logLik(net, x)), numeric(1))
    # both fit the networks they return: the BIC of the true order's best
    # fitted network, to within the fits' own tolerance (EM stops at a
    # relative change of 1e-8 per step, a few such steps short of the
    # maximum, and the two fit the same network from different starts)
    expect_lte(min(bics(res)), min(bics(at_true)) + 1e-7 * abs(min(bics(at_true))), label = info)
    # the true class, or as near to it as the search at the true order gets
    expect_lte(class_distance(class_of(best_network(res)), class_of(truth)),
               class_distance(class_of(best_network(at_true)), class_of(truth)), label = info)
    if (case[[4]] != 6L)
      next
    expect_s3_class(res, "hvOrderSearchResult")
    expect_s3_class(res, "hvSearchResult")
    # the trace: distinct orders, the chosen order is the last one kept, and
    # its value is the chosen network's BIC
    tried <- attr(res, "orders")
    expect_false(anyDuplicated(tried$order) > 0)
    expect_identical(tail(tried$order[tried$kept], 1), paste(attr(res, "order"), collapse = ", "))
    expect_identical(best_network(res)@nodes, attr(res, "order"))
    expect_equal(min(tried$BIC), BIC(logLik(best_network(res), shuffled)), tolerance = 1e-9)
    expect_true(all(diff(tried$BIC[tried$kept]) < 0))
    out <- capture.output(print(res))
    expect_match(out[1], sprintf("^Order search: %d orders? tried in %d rounds?",
                                 nrow(tried), length(unique(tried$round))))
    expect_identical(out[2], paste("Order:", paste(attr(res, "order"), collapse = " < ")))
  }
})

test_that("the same seed gives the same result with no cluster and on workers", {
  d <- six_node_data(300L, 5L)
  RNGkind("Mersenne-Twister")
  on.exit(RNGkind("default"))
  run <- function(cluster) {
    set.seed(7)
    res <- quiet_unsettled(hvOrderSearch(d$x, maxParents = 2L, emIterations = 5L, starts = 2L,
                                         startOrders = 3L, maxRounds = 1L, cluster = cluster))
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
  other <- quiet_unsettled(hvOrderSearch(d$x, maxParents = 2L, emIterations = 5L, starts = 2L,
                                         startOrders = 3L, maxRounds = 0L))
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
  res <- quiet_unsettled(hvOrderSearch(x, maxParents = 1L, emIterations = 5L,
                                       criterion = "score"))
  tried <- attr(res, "orders")
  expect_identical(names(tried), c("round", "order", "score", "kept", "screen"))
  s <- summary(res)
  expect_identical(s$criterion, "score")
  expect_equal(max(tried$score), s$table$score[s$best], tolerance = 1e-12)
  expect_identical(paste(attr(res, "order"), collapse = ", "),
                   tried$order[which.max(tried$score)])
})

test_that("the networks returned are fitted unless refine = FALSE, the search's figures beside", {
  d <- six_node_data(300L, 5L)
  # orders compared by the score, which fitting leaves alone, so that both
  # runs try the same orders
  run <- function(refine) {
    set.seed(3)
    hvOrderSearch(d$x, maxParents = 2L, emIterations = 20L, maxRounds = 1L,
                  criterion = "score", refine = refine)
  }
  found <- suppressWarnings(run(FALSE), classes = "hvUnsettledWarning")
  res <- suppressWarnings(run(TRUE), classes = "hvUnsettledWarning")
  expect_identical(attr(res, "orders"), attr(found, "orders"))
  fig <- attr(res, "figures")
  old <- attr(found, "figures")
  expect_identical(fig[c("complexity", "loglik", "score")], old[c("complexity", "loglik", "score")])
  for (k in seq_along(res)) {
    expect_null(hvFitInfo(found[[k]]))
    expect_identical(res[[k]]@parents, found[[k]]@parents)
    info <- hvFitInfo(res[[k]])
    expect_true(info$converged)
    expect_identical(info$search, found[[k]]@likelihood)
    expect_equal(fig$observed[k], as.numeric(logLik(res[[k]], d$x)), tolerance = 1e-10)
  }
  expect_true(all(fig$observed >= old$observed - 1e-9))
  # an EM by enumeration in plain R from the chosen network finds nothing
  # left to gain
  best <- summary(res, criterion = "BIC")$best
  ref <- em_reference(res[[best]], d$x[, res[[best]]@nodes], "Gaus", steps = 20L)
  expect_lt(abs(ref$trace[1] - fig$observed[best]), 1e-8 * abs(ref$trace[1]))
  expect_lt(ref$trace[21] - ref$trace[1], 0.01)
  # by BIC (the default) orders are compared by fitted networks: the trace
  # holds the fitted BIC of the best network of every order searched
  set.seed(3)
  by_bic <- suppressWarnings(hvOrderSearch(d$x, maxParents = 2L, emIterations = 20L,
                                           maxRounds = 1L),
                             classes = "hvUnsettledWarning")
  tried <- attr(by_bic, "orders")
  chosen <- by_bic[[summary(by_bic)$best]]
  expect_false(is.null(hvFitInfo(chosen)))
  expect_equal(min(tried$BIC), BIC(logLik(chosen, d$x)), tolerance = 1e-10)
  # fits stopped early are said once, of the networks returned
  warned <- character(0)
  short <- withCallingHandlers({
    set.seed(3)
    hvOrderSearch(d$x, maxParents = 2L, emIterations = 20L, maxRounds = 1L,
                  refine = list(maxIter = 1L))
  }, warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  stopped <- grep("stopped at maxIter = 1 ", warned, value = TRUE)
  expect_length(stopped, 1L)
  expect_match(stopped, sprintf("^hvOrderSearch: EM of [0-9]+ of the %d networks", length(short)))
  expect_true(all(vapply(short, function(n) hvFitInfo(n)$iterations, integer(1)) <= 1L))
})

test_that("fitted, several starts never give a complexity a worse figure than one start", {
  # on these data a later start's network, better as found, fits worse at
  # the lowest complexity than the first start's; one order is searched,
  # the first start is the same in both runs
  x <- datasets::trees
  run <- function(starts, criterion, cluster = NULL) {
    set.seed(3)
    suppressWarnings(hvOrderSearch(x, numCategories = 3L, maxParents = 1L, starts = starts,
                                   startOrders = 1L, maxRounds = 0L, criterion = criterion,
                                   climb = FALSE, cluster = cluster, progress = FALSE))
  }
  for (criterion in c("BIC", "ICL")) {
    one <- run(1L, criterion)
    more <- run(3L, criterion)
    expect_identical(attr(more, "order"), attr(one, "order"))
    tab <- summary(more)$table
    at <- match(summary(one)$table$complexity, tab$complexity)
    expect_false(anyNA(at))
    expect_true(all(tab[[criterion]][at] <= summary(one)$table[[criterion]] + 1e-8),
                info = criterion)
    expect_null(attr(more, "starts"))
    # the figures are those of the networks kept, each at a fixed point of
    # an EM by enumeration in plain R
    for (k in seq_along(more)) {
      ref <- em_reference(more[[k]], as.matrix(x[, more[[k]]@nodes]), "Gaus", steps = 5L)
      expect_equal(tab$observed[k], ref$trace[1], tolerance = 1e-10)
      expect_lt(ref$trace[6] - ref$trace[1], 1e-4)
    }
    # workers reached through a map function choose alike
    expect_identical(without_call(run(3L, criterion, function(X, FUN) lapply(X, FUN))),
                     without_call(more))
  }
})
