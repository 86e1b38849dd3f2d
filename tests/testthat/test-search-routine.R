# hvSearchOrderC: argument checks, data preparation, the search's stop rules
# and its results, through the registered routine.

small <- matrix(c(0, 10, 1, 2, 5, 4, 10, 0, 3, 7, 2, 8), nrow = 2)

test_that("argument errors come in their order with their messages", {
  bad <- factor("a")
  cases <- list(
    list(list(Samples = 1:6, Perturbations = 1:6), "Samples should be a matrix"),
    list(list(Perturbations = 1:6, NodeCategories = bad), "Perturbations should be a matrix"),
    list(list(NodeCategories = bad, MaxParents = bad), "NodeCategories should be integer"),
    list(list(MaxParents = bad, MaxComplexity = bad), "MaxParents should be an integer"),
    list(list(MaxComplexity = bad, rOrder = NULL), "MaxComplexity should be an integer"),
    list(list(rOrder = NULL, ParentsPool = globalenv()), "rOrder should be a vector"),
    list(list(ParentsPool = globalenv(), FixedParentsPool = globalenv()),
         "ParentsPool should be a list"),
    list(list(FixedParentsPool = globalenv(), EmIterations = bad),
         "FixedParentsPool should be a list"),
    list(list(EmIterations = bad, rModel = "gaus"), "EmIterations should be an integer"),
    list(list(Samples = small[1, , drop = FALSE], NodeCategories = 2L), "Insufficient sample"),
    list(list(Samples = small[, 0, drop = FALSE], NodeCategories = 1:3), "Insufficient sample"),
    list(list(NodeCategories = 2L, rModel = "gaus"), "length(NodeCategories) != numnodes"),
    list(list(rModel = "gaus"), "Wrong model"),
    list(list(rModel = character(0)), "Wrong model"))
  for (case in cases) {
    args <- c(list(small), case[[1]])
    err <- expect_balanced(suppressWarnings(do.call(search_call, args)))
    expect_s3_class(err, "error")
    expect_identical(conditionMessage(err), case[[2]], info = case[[2]])
  }
})

test_that("orders, perturbations and pools that would reach outside the data are refused", {
  three <- rbind(small, small[1, ] + 1)
  cases <- list(
    list(list(rOrder = c(1L, 1L, 2L)), "rOrder should be a permutation of 1..3"),
    list(list(rOrder = c(1L, 4L, 2L)), "rOrder should be a permutation of 1..3"),
    list(list(rOrder = c(1L, NA, 2L)), "rOrder should be a permutation of 1..3"),
    list(list(Perturbations = matrix(0L, 3, 5)),
         "Perturbations should have the dimensions of Samples (3 x 6)"),
    list(list(ParentsPool = list(NULL, 1L)), "ParentsPool should have one element per node (3)"),
    list(list(FixedParentsPool = list(NULL, 1L, 4L)),
         "FixedParentsPool[[3]] should hold node numbers in 1..3"),
    list(list(ParentsPool = list(NULL, NA, 1L)),
         "ParentsPool[[2]] should hold node numbers in 1..3"))
  before <- netcounter()
  for (case in cases) {
    args <- c(list(three, NodeCategories = rep(2L, 3)), case[[1]])
    err <- expect_balanced(do.call(search_call, args))
    expect_identical(conditionMessage(err), case[[2]], info = case[[2]])
  }
  bad <- three
  bad[2, 3] <- NA
  err <- expect_balanced(search_call(bad, NodeCategories = rep(2L, 3)))
  expect_match(conditionMessage(err), "^Samples should hold finite values")
  expect_identical(netcounter(), before)
})

collect_warnings <- function(expr) {
  msgs <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    msgs <<- c(msgs, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = msgs)
}

test_that("category counts below 2 are corrected with one warning per node", {
  x <- rbind(small, small[2, ] * 2)
  counts <- c(1L, 3L, 0L)
  got <- collect_warnings(search_call(x, NodeCategories = counts, MaxParents = 0L))
  expect_identical(counts, c(1L, 3L, 0L))  # the caller's vector is not touched
  # R drops the trailing line end of a warning message
  expect_identical(got$warnings, rep("Set pNodeCategories = 2", 2))
  net <- got$value[[1]]
  expect_identical(lengths(net@betas), c(2L, 3L, 2L))
  expect_identical(net@maxCategories, 3L)
})

test_that("an order of the wrong length warns and falls back to 1..n", {
  x <- rbind(small, small[1, ] + 3)
  got <- collect_warnings(search_call(x, NodeCategories = rep(2L, 3), rOrder = c(3L, 1L)))
  expect_identical(got$warnings, "Invalid rOrder parameter. Reset to default node order")
  expect_identical(got$value[[1]]@nodes, c("N1", "N2", "N3"))
})

test_that("the complexity floor is raised to the model's with its warning", {
  set.seed(3)
  x <- matrix(rpois(5 * 40, 4) + 1, nrow = 5)
  for (case in list(c("Gaus", 30), c("Pois", 25), c("Exp", 25))) {
    got <- collect_warnings(search_call(x, NodeCategories = rep(3L, 5), MaxParents = 0L,
                                        MaxComplexity = 10L, rModel = case[1]))
    expect_identical(got$warnings, sprintf("Set maxComplexity = %s", case[2]), info = case[1])
    # without parents the only network is the parentless one, at the floor
    expect_identical(length(got$value), 1L)
    expect_identical(got$value[[1]]@complexity, as.integer(case[2]))
  }
})

test_that("R's complexity floor is the one the search raises to", {
  set.seed(5)
  cases <- list(list(cats = c(3L, 3L, 3L, 3L, 3L)), list(cats = c(2L, 4L, 3L)),
                list(cats = c(2L, 2L)), list(cats = c(5L, 2L, 2L, 2L)))
  for (word in halvik:::.hv_models()$word) {
    for (case in cases) {
      n <- length(case$cats)
      x <- matrix(rpois(n * 30, 4) + 1, nrow = n)
      got <- collect_warnings(search_call(x, NodeCategories = case$cats, MaxParents = 0L,
                                          MaxComplexity = 0L, EmIterations = 2L, rModel = word))
      floor <- halvik:::.hv_complexity_floor(n, max(case$cats), word)
      expect_identical(got$warnings, sprintf("Set maxComplexity = %d", as.integer(floor)),
                       info = paste(word, n))
      # the default the R function computes is never below it
      expect_gte(halvik:::.hv_largest_complexity(case$cats, seq_len(n), 0L, word), floor)
    }
  }
})

test_that("echo prints the starting parameters, the model and every iteration", {
  # node 1 spans 0..10, node 2 spans 0..10 as well; 3 categories
  out <- capture.output(res <- search_call(small, NodeCategories = c(3L, 2L), Echo = TRUE,
                                           rModel = "Gaussian", EmIterations = 4L,
                                           StopDeltaAfter = 10L))
  expect_identical(out[1:5], c("Starting parameters:",
                               "  beta[0] = 2.5000  5.0000  7.5000  ",
                               sprintf("    sigma[0] = %.4f", (10 / 6)^2),
                               sprintf("  beta[1] = %.4f  %.4f  ", 10 / 3, 20 / 3),
                               sprintf("    sigma[1] = %.4f", (10 / 4)^2)))
  expect_identical(out[6], "model = Gaussian")
  expect_length(grep("^CurNet: complx = [0-9]+, logLik = ", out), 4L)
  its <- iteration_lines(out)
  expect_identical(sub(":.*", "", its), sprintf("EM Iteration %d", 1:4))
  expect_true(sprintf("Found %d networks", length(res)) %in% out)
  expect_match(out[grep("^Loglik sequence", out)], "^Loglik sequence for network with complexity [0-9]+: ( +-?[0-9]+\\.[0-9]{4}){4}$")
  # the trace the report prints grows with the iterations run: past its
  # first rows it keeps every earlier one
  sequence <- function(k) {
    set.seed(1)
    out <- capture.output(search_call(t(unname(as.matrix(iris[, 1:4]))), Echo = TRUE,
                                      NodeCategories = rep(3L, 4L), EmIterations = k))
    line <- out[grep("^Loglik sequence", out)]
    as.numeric(strsplit(sub(".*: +", "", line), " +")[[1]])
  }
  long <- sequence(70L)
  expect_length(long, 70L)
  expect_identical(long[1:30], sequence(30L))
  expect_identical(capture.output(quiet <- search_call(small, NodeCategories = c(3L, 2L))),
                   character(0))
})

test_that("the iteration bound and the stop delta decide the number of iterations", {
  x <- t(two_node_data(200L))
  runs <- function(...) length(iteration_lines(capture.output(search_call(x, Echo = TRUE, ...))))
  cases <- list(
    list(list(EmIterations = 0L, StopDeltaAfter = 0L, StopDelta = -1), 2L),
    list(list(EmIterations = 1L, StopDeltaAfter = 5L), 2L),
    list(list(EmIterations = 5L, StopDeltaAfter = 5L, StopDelta = 1e300), 5L),
    list(list(EmIterations = 5L, StopDeltaAfter = 9L, StopDelta = 1e300), 5L),
    # consulted after the third iteration at the earliest, then it stops
    list(list(EmIterations = 9L, StopDeltaAfter = 2L, StopDelta = 1e300), 3L),
    list(list(EmIterations = 6L, StopDeltaAfter = 2L, StopDelta = 0), 6L),
    list(list(EmIterations = 6L, StopDeltaAfter = 2L, StopDelta = NaN), 6L))
  for (case in cases)
    expect_identical(do.call(runs, case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("without parents the search is plain EM for each variable", {
  x <- two_node_data(300L)
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    y <- if (model %in% c("Gaus", "Vgaus")) x else abs(round(x)) + 1
    res <- expect_balanced(search_call(t(y), MaxParents = 0L, EmIterations = 4L,
                                       StopDeltaAfter = 4L, rModel = model))
    expect_length(res, 1L)
    net <- res[[1]]
    expect_true(all(vapply(net@parents, is.null, logical(1))))
    refs <- lapply(1:2, function(v) plain_em(y[, v], 2L, 4L, model))
    for (v in 1:2) {
      expect_equal(net@betas[[v]], refs[[v]]$beta, tolerance = 1e-9, info = model)
      expect_equal(net@probabilities[[v]], refs[[v]]$prob, tolerance = 1e-9, info = model)
    }
    if (model == "Gaus")
      expect_equal(net@sigmas, c(refs[[1]]$sigma, refs[[2]]$sigma), tolerance = 1e-9)
    if (model == "Vgaus")
      expect_equal(net@variances, list(refs[[1]]$sigma, refs[[2]]$sigma), tolerance = 1e-9)
    expect_equal(net@likelihood, refs[[1]]$loglik + refs[[2]]$loglik, tolerance = 1e-9,
                 info = model)
  }
})

test_that("a strong dependence gives the edge at the complexity that has it", {
  x <- two_node_data(2000L)
  before <- netcounter()
  res <- expect_balanced(search_call(t(x), EmIterations = 20L, StopDelta = 1e-6))
  expect_identical(netcounter(), before)
  cx <- vapply(res, function(n) n@complexity, integer(1))
  expect_identical(cx, sort(cx))
  # 2 categories each: 2 * (2 + 1) + 2 * 1 = 8 without the edge, 9 with it
  expect_identical(cx, c(8L, 9L))
  expect_null(res[[1]]@parents[[2]])
  expect_identical(res[[2]]@parents, list(NULL, 1L))
  expect_gt(res[[2]]@likelihood, res[[1]]@likelihood)
  # the table of b given a: rows sum to 1, and b's category follows a's
  tab <- res[[2]]@probabilities[[2]]
  expect_equal(vapply(tab, sum, numeric(1)), c(1, 1))
  expect_gt(max(tab[[1]]), 0.8)
})

test_that("the order maps rows to positions and pools are translated to positions", {
  set.seed(5)
  n <- 400L
  c3 <- sample(0:1, n, replace = TRUE)
  x <- rbind(rnorm(n), 8 * c3 + rnorm(n), 4 * c3 + rnorm(n))
  res <- expect_balanced(search_call(x, NodeCategories = rep(2L, 3), rOrder = c(3L, 1L, 2L),
                                     MaxParents = 2L, ParentsPool = list(NULL, 3L, NULL),
                                     EmIterations = 6L))
  for (net in res) {
    expect_identical(net@nodes, c("N3", "N1", "N2"))
    expect_null(net@parents[[1]])
    expect_null(net@parents[[2]])  # node 1: its pool element is NULL
    expect_true(is.null(net@parents[[3]]) || identical(net@parents[[3]], 1L))
  }
  expect_true(any(vapply(res, function(net) identical(net@parents[[3]], 1L), logical(1))))
  # position 0 holds row 3, whose category means are 0 and 4
  expect_equal(sort(res[[1]]@betas[[1]]), c(0, 4), tolerance = 0.5)
})

test_that("a fixed-parent element raises the parent bound to its length", {
  set.seed(8)
  x <- matrix(rnorm(5 * 200), nrow = 5)
  fixed <- list(NULL, NULL, NULL, NULL, c(1L, 1L, 1L, 1L))
  res <- expect_balanced(search_call(x, NodeCategories = rep(2L, 5), MaxParents = 2L,
                                     FixedParentsPool = fixed, EmIterations = 2L))
  npar <- vapply(res, function(net) length(net@parents[[5]]), integer(1))
  expect_identical(max(npar), 4L)
  for (net in res)
    if (length(net@parents[[5]]))
      expect_identical(net@parents[[5]][1], 1L)
})

test_that("perturbed samples are left out when their node is fitted", {
  set.seed(9)
  y <- rbind(rpois(120, rep(c(2, 9), 60)), rpois(120, 5))
  pert <- matrix(0L, 2, 120)
  pert[1, 1:40] <- 1L     # node 1 is fitted on samples 41..120 only
  pert[2, ] <- 1L         # node 2 is never fitted
  res <- expect_balanced(search_call(y, Perturbations = pert, EmIterations = 3L,
                                     StopDeltaAfter = 3L, rModel = "Pois"))
  expect_length(res, 1L)   # node 2 has no samples, so no parents are tried
  ref <- plain_em(y[1, 41:120], 2L, 3L, "Pois", span = range(y[1, ]))
  net <- res[[1]]
  expect_equal(net@betas[[1]], ref$beta, tolerance = 1e-9)
  r <- range(y[2, ])
  expect_equal(net@betas[[2]], min(y[2, ]) + (1:2) * diff(r) / 3)
  expect_equal(net@likelihood, ref$loglik, tolerance = 1e-9)
})

test_that("equal values start with equal betas and variance 0; one sample is enough", {
  x <- rbind(rep(3, 10), seq(0, 9))
  out <- capture.output(search_call(x, MaxParents = 0L, Echo = TRUE))
  expect_identical(out[2:3], c("  beta[0] = 3.0000  3.0000  ", "    sigma[0] = 0.0000"))
  # one sample: every range is 0, the posteriors stay at the equal priors and
  # only the categorical part ln(1/2) of each node is finite
  one <- expect_balanced(search_call(matrix(c(1, 2), 2, 1), MaxParents = 0L))
  expect_length(one, 1L)
  expect_identical(one[[1]]@betas, list(c(1, 1), c(2, 2)))
  expect_identical(one[[1]]@sigmas, c(0, 0))
  expect_equal(one[[1]]@likelihood, 2 * log(1 / 2))
})

test_that("the network counter is back where it started after success and failure", {
  before <- netcounter()
  x <- t(two_node_data(100L))
  search_call(x, EmIterations = 3L)
  search_call(x, EmIterations = 3L, rModel = "Pois", Samples = abs(x))
  try(search_call(x, rModel = "nope"), silent = TRUE)
  old <- options(warn = 2)
  on.exit(options(old))
  err <- expect_balanced(search_call(x, MaxComplexity = 1L))  # warning turned into an error
  expect_s3_class(err, "error")
  expect_identical(netcounter(), before)
})
