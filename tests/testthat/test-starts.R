# Restarts of the search: hvSearchFromC (the search from given starting
# values) and hvSearch(starts = ).

# The module's starting means of a column: evenly spaced inside its range.
even_means <- function(v, K) min(v) + seq_len(K) * (max(v) - min(v)) / (K + 1)

from_call <- function(samples, betas, sigmas = NULL, ...) {
  over <- list(...)
  n <- nrow(samples)
  args <- list(samples, NULL, rep(2L, n), 1L, 1000L, seq_len(n), NULL, NULL, 3L, 0, 2L, 2L,
               "Gaus", FALSE)
  names(args) <- c("Samples", "Perturbations", "NodeCategories", "MaxParents",
                   "MaxComplexity", "rOrder", "ParentsPool", "FixedParentsPool",
                   "EmIterations", "StopDelta", "StopDeltaAfter", "SelectMode", "rModel", "Echo")
  args[names(over)] <- over
  do.call(hv_call, c(list("hvSearchFromC"), unname(args), list(betas, sigmas)), quote = TRUE)
}

test_that("a search from the module's own starting means is the plain search", {
  x <- t(two_node_data(300L))
  cases <- list(list(rOrder = 1:2), list(rOrder = 2:1), list(NodeCategories = c(3L, 2L)))
  for (case in cases) {
    cats <- if (is.null(case$NodeCategories)) c(2L, 2L) else case$NodeCategories
    given <- list(even_means(x[1, ], cats[1]), even_means(x[2, ], cats[2]))
    plain <- do.call(search_call, c(list(x), case))
    from <- do.call(from_call, c(list(x, given), case))
    expect_identical(attr(from, "emStop")[c(1, 3)], c(3, 1))
    attr(from, "emStop") <- NULL
    expect_identical(from, plain)
    # a NULL element keeps the module's start for that node
    from <- do.call(from_call, c(list(x, list(NULL, given[[2]])), case))
    attr(from, "emStop") <- NULL
    expect_identical(from, plain)
  }
})

test_that("a parentless search from given means and variances is plain EM from them", {
  x <- two_node_data(400L)
  cases <- list(list(model = "Gaus", beta = c(-1, 7), sigma = c(2, 0.5)),
                list(model = "Gaus", beta = c(3, 4), sigma = NULL),
                list(model = "Pois", beta = c(1, 9), sigma = NULL),
                # with a variance per category, every category starts at the node's
                list(model = "Vgaus", beta = c(-1, 7), sigma = c(2, 0.5)))
  for (case in cases) {
    data <- if (case$model == "Pois") round(abs(x)) else x
    nets <- from_call(t(data), list(case$beta, case$beta), case$sigma, MaxParents = 0L,
                      EmIterations = 5L, rModel = case$model)
    for (v in 1:2) {
      ref <- plain_em(data[, v], 2L, 5L, case$model, beta = case$beta,
                      sigma = if (is.null(case$sigma)) NULL else case$sigma[v])
      expect_equal(nets[[1]]@betas[[v]], ref$beta, tolerance = 1e-9, info = case$model)
      expect_equal(nets[[1]]@probabilities[[v]], ref$prob, tolerance = 1e-9)
      if (case$model == "Vgaus")
        expect_equal(nets[[1]]@variances[[v]], ref$sigma, tolerance = 1e-9)
    }
  }
})

test_that("bad starting values are refused with the argument's name", {
  x <- t(two_node_data(50L))
  b <- list(c(0, 1), c(0, 1))
  cases <- list(
    list(list(betas = c(0, 1)), "Betas should be a list with one element per node \\(2\\)"),
    list(list(betas = b[1]), "Betas should be a list with one element per node"),
    list(list(betas = list("a", NULL)), "Betas\\[\\[1\\]\\] should be NULL or numeric"),
    list(list(betas = list(NULL, c(0, NA))), "Betas\\[\\[2\\]\\] should hold finite values"),
    list(list(betas = list(NULL, c(0, 1, 2))),
         "Betas\\[\\[2\\]\\] should hold 2 values \\(one per category\\)"),
    list(list(betas = b, rModel = "Pois"),
         "Betas\\[\\[1\\]\\] should hold positive means for this model"),
    list(list(betas = b, sigmas = 1), "Sigmas should be NULL or 2 finite numbers"),
    list(list(betas = b, sigmas = c(1, -1)), "Sigmas should not be negative"),
    list(list(betas = b, rModel = "normal"), "Wrong model"))
  for (case in cases) {
    err <- expect_balanced(do.call(from_call, c(list(x), case[[1]])))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]], info = case[[2]])
  }
})

test_that("starts = 1 is the single search and draws nothing", {
  x <- two_node_data(300L)
  set.seed(4)
  plain <- quiet_unsettled(hvSearch(x, maxParents = 1L, emIterations = 5L))
  seed <- .Random.seed
  set.seed(4)
  expect_identical(without_call(quiet_unsettled(hvSearch(x, maxParents = 1L, emIterations = 5L,
                                                         starts = 1L))),
                   without_call(plain))
  expect_identical(.Random.seed, seed)
  expect_error(hvSearch(x, starts = 0), "'starts' must be a single integer of at least 1")
})

test_that("restarts keep per complexity the better network, reproducibly", {
  x <- two_node_data(400L)
  x <- cbind(x, c = x[, "a"] + rnorm(400L, sd = 3))
  for (criterion in c("BIC", "score")) {
    plain <- quiet_unsettled(hvSearch(x, numCategories = 3L, emIterations = 8L,
                                      criterion = criterion, refine = FALSE))
    set.seed(9)
    more <- quiet_unsettled(hvSearch(x, numCategories = 3L, emIterations = 8L,
                                     criterion = criterion, starts = 4L, refine = FALSE))
    set.seed(9)
    expect_identical(quiet_unsettled(hvSearch(x, numCategories = 3L, emIterations = 8L,
                                              criterion = criterion, starts = 4L,
                                              refine = FALSE)), more)
    cx <- function(res) vapply(res, function(n) n@complexity, integer(1))
    expect_true(all(cx(plain) %in% cx(more)))
    expect_false(is.unsorted(cx(more), strictly = TRUE))
    # per complexity, never worse than the first start
    value <- function(net) if (criterion == "BIC") -BIC(logLik(net, x)) else net@likelihood
    for (k in seq_along(plain)) {
      kept <- more[[match(cx(plain)[k], cx(more))]]
      expect_gte(value(kept), value(plain[[k]]))
    }
    # on these data later starts do better at some complexity by BIC
    if (criterion == "BIC")
      expect_false(identical(unclass(more)[seq_along(plain)], unclass(plain)))
  }
})

test_that("fitted, several starts never give a complexity a worse BIC than one start", {
  # on these data a later start's network, better as found, fits worse at
  # some complexity than the first start's
  x <- datasets::trees
  search <- function(starts, criterion) {
    set.seed(3)
    suppressWarnings(hvSearch(x, numCategories = 3L, maxParents = 1L, starts = starts,
                              criterion = criterion, progress = FALSE))
  }
  for (criterion in c("BIC", "ICL")) {
    one <- summary(search(1L, criterion))$table
    more <- search(3L, criterion)
    tab <- summary(more)$table
    at <- match(one$complexity, tab$complexity)
    expect_false(anyNA(at))
    expect_true(all(tab[[criterion]][at] <= one[[criterion]] + 1e-8), info = criterion)
    # the figures are those of the networks kept
    expect_equal(tab$BIC, vapply(more, function(net) BIC(logLik(net, x)), numeric(1)),
                 tolerance = 1e-10)
  }
})
