# Missing values of columns that linear means regress on: the values
# integrate out exactly, coupling the hidden categories of the nodes they
# join.

# One row set per pattern: a parent missing under observed children, a
# parent missing with its child, a chain ending at an observed grandchild,
# a chain with nothing observed below it, and leaves.
linear_gaps <- list(list(rows = 1:3, cols = "a"), list(rows = 4:6, cols = c("a", "b")),
                    list(rows = 7:8, cols = c("b", "c")), list(rows = 9, cols = c("c", "d")),
                    list(rows = 10, cols = "d"), list(rows = 11, cols = "e"),
                    list(rows = 12, cols = c("a", "c")))

test_that("logLik, posteriors and predictions equal the enumeration with the Gaussian marginal", {
  net <- linear_fixture()
  s <- linear_state(net)
  # few rows per pattern share one tree; with many, the large groups have
  # trees of their own, some with several couplings
  many <- linear_gaps
  many[[1]]$rows <- c(1:3, 31:70)
  many[[2]]$rows <- c(4:6, 71:90)
  for (case in list(list(n = 30L, gaps = linear_gaps), list(n = 100L, gaps = many))) {
    m <- linear_mask(simulate(net, case$n, seed = 3), case$gaps)
    x <- halvik:::.hv_general_data(m, net@columns)
    e <- linear_expect(s, x)
    expect_equal(unname(logLik(net, m, perObservation = TRUE)), e$rows, tolerance = 1e-8)
    expect_equal(as.numeric(logLik(net, m)), sum(e$rows), tolerance = 1e-8)
    post <- hvPosterior(net, m)
    for (v in 1:5)
      expect_equal(unname(post[[v]]), mixed_node_posterior(s, e, v), tolerance = 1e-8)
    got <- predict(net, m)
    want <- linear_predict(s, x, e)
    expect_equal(unname(as.matrix(got[, 1:4])), unname(want[, 1:4]), tolerance = 1e-8)
    expect_identical(got$e[-11], m$e[-11])
  }
})

test_that("EM on rows with coupled missing values follows EM by enumeration", {
  net <- linear_fixture()
  m <- linear_mask(simulate(net, 40L, seed = 4), linear_gaps)
  s <- linear_state(net)
  x <- halvik:::.hv_general_data(m, net@columns)
  strip <- function(p) lapply(p, function(q) lapply(q, unname))
  # rows whose every missing value some observed value depends on: the
  # fit's latent values are the enumeration's, step by step
  coupled <- -c(9:12)
  one <- suppressWarnings(hvFit(net, m[coupled, ], maxIter = 1L, tol = 0, accelerate = FALSE))
  ref <- linear_step(s, x[coupled, ])
  expect_equal(strip(one@columnParameters), strip(ref$params), tolerance = 1e-10)
  expect_equal(mixed_state(one)$tables, ref$tables, tolerance = 1e-10)
  expect_equal(hvFitInfo(one)$trace[1], ref$loglik, tolerance = 1e-10)
  # on every row: the fit is a fixed point of EM by enumeration, which
  # also takes the values nothing depends on as latent
  fit <- hvFit(net, m, maxIter = 2000L, tol = 1e-13)
  tr <- hvFitInfo(fit)$trace
  expect_true(all(diff(tr) >= -1e-9 * abs(tr[-1])))
  again <- linear_step(linear_state(fit), x)
  expect_equal(strip(again$params), strip(fit@columnParameters), tolerance = 1e-6)
  expect_equal(again$tables, mixed_state(fit)$tables, tolerance = 1e-6)
  expect_equal(as.numeric(logLik(fit, m)), again$loglik, tolerance = 1e-10)
})

test_that("couplings above the exact-inference budget are refused, naming the columns", {
  net <- linear_fixture()
  m <- linear_mask(simulate(net, 10L, seed = 5), linear_gaps[1])
  old <- options(halvik.exactBudget = 60)
  on.exit(options(old))
  # the network alone is within the budget
  expect_silent(logLik(net, m[-(1:3), ]))
  expect_error(logLik(net, m),
               "logLik: rows missing a couple the hidden categories of a, b, c \\(12 combinations\\)")
  expect_error(predict(net, m), "complete some of a")
})

test_that("the search's missing-value rounds complete rows by the exact predictions", {
  net <- linear_fixture()
  d <- simulate(net, 150L, seed = 6)
  set.seed(7)
  d$a[sample(150, 25)] <- NA
  d$b[sample(150, 20)] <- NA
  ns <- asNamespace("halvik")
  seen <- new.env()
  suppressMessages(trace(".hv_general_predict", where = ns, print = FALSE,
                         exit = bquote(assign("calls", c(get0("calls", .(seen), ifnotfound = NULL),
                                                         list(list(net = net, out = returnValue()))),
                                              envir = .(seen)))))
  old <- options(halvik.fillRounds = 1L)
  on.exit({
    options(old)
    suppressMessages(untrace(".hv_general_predict", where = ns))
  })
  res <- suppressMessages(suppressWarnings(
    hvSearch(d, mean = "linear", numCategories = 2L, progress = FALSE, climb = FALSE,
             refine = list(maxIter = 10L))))
  expect_identical(attr(res, "proposal")$method, "filled")
  expect_length(seen$calls, 1L)
  x <- halvik:::.hv_general_data(d, net@columns)
  for (call in seen$calls)
    expect_equal(unname(as.matrix(call$out[, 1:4])),
                 unname(linear_predict(linear_state(call$net), x)[, 1:4]), tolerance = 1e-8)
  expect_true(any(grepl("exact predictions", capture.output(summary(res)))))
})

test_that("missing-value rounds that predictions cannot complete stop with a warning", {
  # rows missing b and c: the fits integrate both out, predict couples
  # their hidden categories and passes a budget the fits keep within
  set.seed(9)
  d <- linear_chain(200)
  d[1:30, c("b", "c")] <- NA
  d$c[31:50] <- NA
  old <- options(halvik.exactBudget = 20, halvik.fillRounds = 2L)
  on.exit(options(old))
  expect_warning(
    res <- hvSearch(d, mean = "linear", numCategories = 2L, progress = FALSE, climb = FALSE,
                    whitelist = data.frame(from = c("a", "b"), to = c("b", "c"))),
    "missing-value rounds stopped after 0 of 2.*options\\(halvik.exactBudget\\)")
  expect_match(attr(res, "proposal")$stopped, "rows missing b, c couple")
  expect_true(any(grepl("rounds stopped early", capture.output(summary(res)))))
})

test_that("one-category networks a search adds are fitted by EM on rows with missing values", {
  set.seed(8)
  d <- linear_chain(200)
  d$a[1:20] <- NA
  d$b[15:35] <- NA
  res <- suppressWarnings(hvSearch(d, numCategories = 1:2, mean = "linear", progress = FALSE,
                                   climb = FALSE, refine = list(maxIter = 200L, tol = 1e-12)))
  singles <- Filter(function(net) all(lengths(net@categories) == 1L) &&
                      any(lengths(net@parents) > 0L), unclass(res))
  expect_gte(length(singles), 1L)
  x <- halvik:::.hv_general_data(d, singles[[1]]@columns)
  for (net in singles) {
    again <- linear_step(linear_state(net), x)
    expect_equal(lapply(again$params, function(p) lapply(p, unname)),
                 lapply(net@columnParameters, function(p) lapply(p, unname)), tolerance = 1e-6)
  }
})

test_that("a coupling too wide to tabulate is refused by the budget, not by memory", {
  # a row missing the value 30 linear children regress on couples 31
  # nodes: 2^31 combinations, whose table could never be made
  p <- 31L
  nm <- paste0("v", seq_len(p))
  cols <- suppressMessages(halvik:::.hv_columns(as.data.frame(setNames(rep(list(0), p), nm)),
                                                "gaussian", NULL, "linear"))
  pa <- c(list(NULL), rep(list(1L), p - 1L))
  tables <- new("hvNetwork", numnodes = p, nodes = nm, maxParents = 1L, parents = pa,
                maxCategories = 2L, categories = rep(list(c("k1", "k2")), p),
                probabilities = c(list(c(0.4, 0.6)), rep(list(list(c(0.7, 0.3), c(0.2, 0.8))), p - 1L)))
  params <- c(list(list(mean = c(0, 1), slopes = matrix(0, 2, 0), variance = 1)),
              rep(list(list(mean = c(-1, 1), slopes = matrix(0.5, 2, 1, dimnames = list(NULL, "v1")),
                            variance = 0.5)), p - 1L))
  net <- halvik:::.hv_general_network(tables, cols, params)
  d <- simulate(net, 4L, seed = 1)
  d$v1[2] <- NA
  expect_error(logLik(net, d), "logLik: rows missing v1 couple .*v31 \\(2147483648 combinations\\).*options\\(halvik.exactBudget\\)")
  expect_error(hvFit(net, d), "hvFit: rows missing v1 couple")
  expect_silent(logLik(net, d[-2, ]))
})
