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
