# The progress hook: the module reports before each node's parent search,
# and nothing the reporting function does changes the search.

progress_call <- function(samples, report, ...) {
  over <- list(...)
  args <- list(samples, NULL, rep(3L, nrow(samples)), 2L, 1000L, seq_len(nrow(samples)), NULL,
               NULL, 4L, 0, 2L, 2L, "Gaus", FALSE)
  if (length(over)) args[[9]] <- over$EmIterations
  do.call(hv_call, c(list("hvSearchProgressC"), args, list(report)))
}

without_stop <- function(nets) {
  attr(nets, "emStop") <- NULL
  nets
}

test_that("every node of every iteration is reported and the search is unchanged", {
  samples <- t(unname(as.matrix(iris[, 1:4])))
  set.seed(6)
  plain <- search_call(samples, NodeCategories = rep(3L, 4), MaxParents = 2L, EmIterations = 4L)
  after <- runif(1)
  seen <- integer(0)
  # draws from R's generator and records the positions
  report <- function(position, numNodes) {
    runif(3)
    seen <<- c(seen, position, numNodes)
  }
  set.seed(6)
  reported <- expect_balanced(progress_call(samples, report))
  expect_identical(runif(1), after)
  expect_identical(without_stop(reported), plain)
  # how the search ended: 4 iterations (stopDelta 0 never ends it early)
  expect_identical(attr(reported, "emStop")[c(1, 3)], c(4, 1))
  expect_identical(matrix(seen, 2), rbind(rep(1:4, 4), 4L))
})

test_that("a reporting function that fails is dropped and the search goes on", {
  samples <- t(unname(as.matrix(iris[, 1:4])))
  calls <- 0L
  failing <- function(position, numNodes) {
    calls <<- calls + 1L
    stop("no terminal")
  }
  set.seed(2)
  plain <- search_call(samples, NodeCategories = rep(3L, 4), MaxParents = 2L, EmIterations = 4L)
  set.seed(2)
  capture.output(out <- expect_balanced(progress_call(samples, failing)), type = "message")
  expect_identical(without_stop(out), plain)
  expect_identical(calls, 1L)
  expect_error(progress_call(samples, 1), "rProgress should be a function")
  set.seed(2)
  expect_identical(without_stop(progress_call(samples, NULL)), plain)
})

test_that("hvSearch's progress bar leaves the result as it was", {
  skip_if_not_installed("cli")
  withr_opts <- options(cli.progress_show_after = 0)
  on.exit(options(withr_opts))
  set.seed(3)
  quiet <- quiet_unsettled(hvSearch(iris[, 1:4], 3L, emIterations = 4L, progress = FALSE))
  set.seed(3)
  # cli draws on the message stream
  out <- capture.output(shown <- quiet_unsettled(hvSearch(iris[, 1:4], 3L, emIterations = 4L,
                                                          progress = TRUE)),
                        type = "message")
  expect_identical(without_call(shown), without_call(quiet))
  expect_true(any(grepl("EM iteration [0-9]+/4", out)))
  expect_error(hvSearch(iris[, 1:4], progress = NA), "'progress' must be TRUE or FALSE")
})

test_that("the fit routine reports every run it ends, alone, side by side and with starts", {
  f <- list(nets = lapply(11:15, function(seed) em_net("Gaus", seed = seed)),
            x = em_data(em_net("Gaus", seed = 2), n = 300, missing = 0.1, seed = 3))
  samples <- t(f$x)
  dimnames(samples) <- NULL
  fit <- function(nets, starts, threads, report) on_threads(threads, {
    set.seed(5)
    hv_call("hvFitC", nets, "Gaus", samples, c(1e-8, 1000, starts, 0), report, NULL)
  })
  for (case in list(list(nets = f$nets, starts = 0, threads = 1L),
                    list(nets = f$nets, starts = 0, threads = 4L),  # side by side
                    list(nets = f$nets[1:2], starts = 3, threads = 1L))) {
    seen <- integer(0)
    report <- function(done, total) {
      runif(2)  # draws that must not change the random starts
      seen <<- c(seen, done, total)
    }
    quiet <- fit(case$nets, case$starts, case$threads, NULL)
    after <- runif(1)
    heard <- fit(case$nets, case$starts, case$threads, report)
    info <- paste(length(case$nets), case$starts, case$threads)
    expect_identical(runif(1), after, info = info)
    expect_identical(heard, quiet, info = info)
    runs <- length(case$nets) * (case$starts + 1)
    expect_identical(matrix(seen, 2), rbind(seq_len(runs), as.integer(runs)), info = info)
  }
  expect_error(fit(f$nets, 0, 1L, 1), "rProgress should be a function")
})

test_that("a default search has a bar for its fitting phase, and hvFit one for its starts", {
  skip_if_not_installed("cli")
  # cli's logger prints every event of every bar on the output
  old <- options(cli.progress_show_after = 0, cli.progress_handlers_only = "logger")
  on.exit(options(old))
  ended <- function(out) regmatches(out, regexpr("[0-9]+/[0-9NA]+(?= terminated)", out, perl = TRUE))
  set.seed(3)
  quiet <- hvSearch(iris[, 1:4], 3L, progress = FALSE, climb = FALSE)
  set.seed(3)
  out <- capture.output(shown <- hvSearch(iris[, 1:4], 3L, progress = TRUE, climb = FALSE))
  expect_identical(without_call(shown), without_call(quiet))
  # the search's bar, without a known end, then one fit per network
  k <- length(quiet)
  # (the search reports before each node: the last report is one short)
  expect_identical(ended(out), c(paste0(4L * attr(quiet, "em")$iterations - 1L, "/NA"),
                                 paste0(k, "/", k)))
  # one search and one fitting bar per count
  out <- capture.output(several <- hvSearch(faithful, 2:3, progress = TRUE, climb = FALSE))
  sizes <- table(vapply(several, function(net) length(net@categories[[1]]), 0L))[c("2", "3")]
  expect_identical(grep("/NA", ended(out), invert = TRUE, value = TRUE),
                   paste0(sizes, "/", sizes))
  net <- hvBest(quiet)
  out <- capture.output(started <- hvFit(net, iris[, 1:4], starts = 2, progress = TRUE))
  expect_identical(ended(out), "3/3")
  expect_length(capture.output(own <- hvFit(net, iris[, 1:4], progress = TRUE)), 0L)
  expect_error(hvFit(net, iris[, 1:4], progress = "yes"), "'progress' must be TRUE or FALSE")
})

test_that("hvOrderSearch counts its rounds on one bar", {
  skip_if_not_installed("cli")
  old <- options(cli.progress_show_after = 0, cli.progress_handlers_only = "logger")
  on.exit(options(old))
  set.seed(1)
  out <- capture.output(res <- hvOrderSearch(iris[, 1:4], numCategories = 2, maxParents = 1,
                                             maxRounds = 2L, progress = TRUE))
  created <- grep("created", out, value = TRUE)
  expect_length(created, 1L)
  rounds <- max(attr(res, "orders")$round) + 1L
  expect_true(any(grepl(sprintf("%d/3 (updated|terminated)", rounds), out)))
})

test_that("a search among several counts names its count in its bars", {
  expect_identical(halvik:::.hv_bar_suffix(), "")
  inner <- halvik:::.hv_with_count_label("3 categories", halvik:::.hv_bar_suffix)
  expect_identical(inner, ", 3 categories")
  expect_identical(halvik:::.hv_bar_suffix(), "")
})

test_that("data in R's layout (one column per node) give the networks of the routine's layout", {
  set.seed(11)
  x <- unname(as.matrix(iris[, 1:4]))
  marks <- matrix(0L, 4, nrow(x))
  marks[2, sample.int(nrow(x), 30)] <- 1L
  cases <- list(
    list(order = 1:4, perturbations = NULL, integer = FALSE),  # read in place
    list(order = c(3L, 1L, 4L, 2L), perturbations = NULL, integer = FALSE),
    list(order = 1:4, perturbations = NULL, integer = TRUE),
    list(order = 1:4, perturbations = marks, integer = FALSE))
  for (case in cases) {
    data <- if (case$integer) round(x * 10) else x
    if (case$integer) storage.mode(data) <- "integer"
    kept <- data + 0
    args <- function(samples) list(samples, case$perturbations, rep(2L, 4), 2L, 1000L, case$order,
                                   NULL, NULL, 3L, 0, 2L, 2L, "Gaus", FALSE, NULL)
    set.seed(3)
    by_row <- do.call(hv_call, c(list("hvSearchProgressC"), args(t(data))))
    set.seed(3)
    by_column <- expect_balanced(do.call(hv_call, c(list("hvSearchColumnsC"), args(data))))
    expect_identical(by_column, by_row)
    expect_identical(data + 0, kept)
  }
  expect_error(hv_call("hvSearchColumnsC", matrix(c(1, NA), 10, 2), NULL, c(2L, 2L), 1L, 1000L,
                       1:2, NULL, NULL, 3L, 0, 2L, 2L, "Gaus", FALSE, NULL), "finite")
})

test_that("the structure climb counts its fits on a bar per step and leaves the result as it was", {
  skip_if_not_installed("cli")
  old <- options(cli.progress_show_after = 0, cli.progress_handlers_only = "logger")
  on.exit(options(old))
  # the draws of R's default generator, whatever an earlier test left
  set.seed(3, kind = "Mersenne-Twister", normal.kind = "Inversion", sample.kind = "Rejection")
  x <- hvSimulate(known_network(list(NULL, 1L, 2L, c(1L, 3L)), 2, model = "Pois",
                                strength = 0.8, means = c(2, 6)), 400)
  search <- function(...) quiet_unsettled(hvSearch(x, model = "poisson", emIterations = 2L, ...))
  quiet <- search(progress = FALSE)
  created <- function(out) length(grep("created", out))
  out <- capture.output(shown <- search(progress = TRUE))
  expect_identical(without_call(shown), without_call(quiet))
  moves <- attr(quiet, "climb")$moves
  expect_gt(moves, 0)
  # every step ranks its moves on a bar, then fits the best on one more
  # bar per batch
  plain <- created(capture.output(search(progress = TRUE, climb = FALSE)))
  expect_gte(created(out) - plain, 2L * moves + 1L)
})
