# The order search's backends: a parallel cluster that survives an
# interrupt and a lost worker, the build check, future and map functions.

# Observations whose full searches each take seconds on a worker (many EM
# starts), while the screen before them takes a fraction of a second.
slow_data <- function() {
  truth <- known_network(random_parents(8L, 3L), 3L)
  set.seed(4)
  hvSimulate(truth, 3000)[, c(5, 2, 8, 1, 7, 3, 6, 4)]
}
slow_search <- function(x, cluster)
  hvOrderSearch(x, numCategories = 3L, maxParents = 2L, starts = 40L, cluster = cluster)
# A quick search for the result after the slow one (its EM cut short).
quick_search <- function(x, cluster) {
  set.seed(11)
  quiet_unsettled(hvOrderSearch(x[1:300, 1:5], maxParents = 1L, emIterations = 5L,
                                maxRounds = 1L, cluster = cluster))
}
# Runs `command` in the shell after `after` seconds, in the background.
later <- function(after, command) system(sprintf("(sleep %s; %s)", after, command), wait = FALSE)

test_that("an interrupted search leaves its cluster idle and clean for the next", {
  skip_on_os("windows")
  x <- slow_data()
  cl <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cl))
  pids <- parallel::clusterCall(cl, Sys.getpid)
  expect_identical(quick_search(x, cl), quick_search(x, NULL))
  # the interrupt as Ctrl-C sends it, from another process, while both
  # workers run searches of many seconds
  later(1.5, sprintf("kill -INT %d", Sys.getpid()))
  started <- Sys.time()
  got <- tryCatch(slow_search(x, cl), interrupt = function(e) "interrupted")
  stopped <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  expect_identical(got, "interrupted")
  # the workers' tasks were stopped, not waited for (each takes far longer)
  expect_lt(stopped, 8)
  # nothing is left unread: plain parallel calls get their own answers
  expect_identical(parallel::clusterCall(cl, Sys.getpid), pids)
  expect_identical(quick_search(x, cl), quick_search(x, NULL))
})

test_that("an interrupted search leaves a future multisession plan in step for the next", {
  skip_on_os("windows")
  skip_if_not_installed("future")
  x <- slow_data()
  alone <- quick_search(x, NULL)
  old <- future::plan("multisession", workers = 2L)
  on.exit(future::plan(old))
  # Interrupts at several moments, while tasks are sent, run and come
  # back: one heard in the middle of an exchange with a worker used to leave
  # its connection out of step, and every later future failed.
  for (after in c(0.4, 0.9, 1.4)) {
    later(after, sprintf("kill -INT %d", Sys.getpid()))
    got <- tryCatch(hvOrderSearch(x, numCategories = 3L, maxParents = 2L, starts = 4L,
                                  cluster = "future"), interrupt = function(e) "interrupted")
    expect_identical(got, "interrupted")
    expect_identical(quick_search(x, "future"), alone)
  }
  # which holds because a call that ends with tasks still out leaves the
  # plan with fresh workers, whatever it was doing when it was stopped
  pids <- function()
    sort(unlist(lapply(lapply(1:2, function(i) future::future(Sys.getpid())), future::value)))
  before <- pids()
  wait <- function(task) {
    Sys.sleep(20)
    task
  }
  environment(wait) <- globalenv()
  later(0.5, sprintf("kill -INT %d", Sys.getpid()))
  got <- tryCatch(halvik:::.hv_future_map(list(list(), list()), wait), interrupt = function(e) "interrupted")
  expect_identical(got, "interrupted")
  expect_length(intersect(pids(), before), 0L)
  expect_identical(quick_search(x, "future"), alone)
})

test_that("a lost worker is named, and the other is left idle", {
  skip_on_os("windows")
  x <- slow_data()
  cl <- parallel::makePSOCKcluster(2L)
  # the lost worker's connection is closed by hand: stopCluster cannot reach it
  on.exit({
    parallel::stopCluster(cl[1])
    close(cl[[2]]$con)
  })
  pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
  host <- Sys.info()[["nodename"]]
  expect_identical(quick_search(x, cl), quick_search(x, NULL))
  later(1.5, sprintf("kill -KILL %d", pids[2]))
  expect_error(slow_search(x, cl),
               sprintf("'cluster': worker 2 \\(process %d on %s\\) was lost; the cluster must be restarted",
                       pids[2], host))
  expect_identical(parallel::clusterCall(cl[1], Sys.getpid), list(pids[1]))
  expect_error(quick_search(x, cl),
               "'cluster': worker 2 was lost \\(it cannot be reached\\); the cluster must be restarted")
})

test_that("workers that load another build of halvik are refused", {
  skip_on_os("windows")
  # a copy of the installed package whose library differs by a few bytes
  lib <- tempfile("halvik-lib")
  dir.create(lib)
  on.exit(unlink(lib, recursive = TRUE))
  file.copy(getNamespaceInfo("halvik", "path"), lib, recursive = TRUE)
  so <- list.files(file.path(lib, "halvik", "libs"), full.names = TRUE, recursive = TRUE)[1]
  cat("another build", file = so, append = TRUE)
  cl <- parallel::makePSOCKcluster(1L)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # (a function of the global environment: one of the tests' environment
  # would load halvik from the usual library when the worker reads it)
  load_copy <- function(lib) {
    loadNamespace("halvik", lib.loc = lib)
    NULL
  }
  environment(load_copy) <- globalenv()
  parallel::clusterCall(cl, load_copy, lib)
  expect_error(quick_search(slow_data(), cl),
               "'cluster': worker 1 runs another build of halvik \\([^)]*, from .*halvik-lib.*\\) than this session")
})

test_that("a future plan and a map function give the search's result", {
  x <- slow_data()
  alone <- quick_search(x, NULL)
  calls <- 0L
  mapper <- function(X, FUN) {
    calls <<- calls + 1L
    rev(lapply(rev(X), FUN))
  }
  expect_identical(quick_search(x, mapper), alone)
  expect_gt(calls, 1L)
  expect_error(quick_search(x, function(X, FUN) lapply(X[-1], FUN)),
               "'cluster': the function must return a list with one result per task")
  expect_error(quick_search(x, "futures"),
               "'cluster' must be NULL, a cluster made by parallel::makeCluster, \"future\" or a function")
  skip_if_not_installed("future")
  old <- future::plan("sequential")
  on.exit(future::plan(old))
  expect_identical(quick_search(x, "future"), alone)
  future::plan("multisession", workers = 2L)
  expect_identical(quick_search(x, "future"), alone)
  # written with another cluster argument (as the README's comparison is),
  # the result differs from the one here in its stored call alone
  set.seed(11)
  other <- quiet_unsettled(hvOrderSearch(x[1:300, 1:5], maxParents = 1L, emIterations = 5L,
                                         maxRounds = 1L, cluster = "future"))
  expect_false(identical(other, alone))
  attr(other, "call") <- attr(alone, "call")
  expect_identical(other, alone)
})
