# Threads against one thread, on the machine as it is and under a CPU load
# the bench makes itself.  Not part of the tests.  Run from the package root
# after installing:
#   Rscript bench/threads.R [rounds=5] [seconds=900] [busy=yes] [tables=1,2,3,4]
# Prints, as tables:
#   1. seconds per EM iteration and the speed-up over one thread with 1, 2,
#      4, 8 and 12 threads (20 nodes x 10^4 samples), as the machine is;
#   2. one thread on each processor in turn (where taskset is found): the
#      processors of a shared or virtual machine need not run alike, and
#      the speed-up over one thread then depends on which one the single
#      thread ran on;
#   3. logLik and predict of a 20-node network on 10^5 rows with 1, 2, 4, 8
#      and 12 threads, as the machine is (target: 4x at 8 threads);
#   4. one thread against the default count with one busy process per core
#      beside every kind of call: a search iteration (10 and 20 nodes x 10^4
#      samples), an exact fit, logLik and predict on 10^5 rows, default
#      searches on small data (iris, 80 x 4), 20 bootstrap searches of iris
#      in a loop and several category counts (quakes, 1:5).  The busy
#      processes are started here (busy=no leaves them out, for a machine
#      already busy with other work), each ends by itself after `seconds`
#      at the latest, and the bench stops them when it ends in any way.
# Every figure is a median of interleaved rounds (short calls averaged over
# repetitions within a round: beside busy cores a single call's time is
# mostly where the scheduler let it run); the load average (/proc/loadavg)
# is printed beside each table.
suppressMessages(library(halvik))
source("bench/common.R")

# The search itself is timed: refine = FALSE, and the observed pass a result
# keeps for its print left out (see bench/common.R); the calls of the last
# table are timed whole, with it.
observed_pass <- without_observed_pass()

rounds <- as.integer(arg("rounds", "5"))
# tables=4 runs the loaded table alone
tables <- as.integer(strsplit(arg("tables", "1,2,3,4"), ",")[[1]])
limit <- as.integer(arg("seconds", "900"))
busy <- arg("busy", "yes") != "no"

# Seconds per iteration: the difference between runs of `many` and `few`
# iterations, so that the set-up drops out.
search_seconds <- function(x, few = 2L, many = 8L) {
  run <- function(k) system.time(
    suppressWarnings(hvSearch(x, maxParents = 2L, emIterations = k, stopDelta = 0,
                              progress = FALSE, refine = FALSE)))[["elapsed"]]
  (run(many) - run(few)) / (many - few)
}

load_average <- function() {
  la <- tryCatch(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), error = function(e) NA)
  paste(la, collapse = " ")
}

cores <- parallel::detectCores()
default <- hvThreads()
old <- hvThreads(1)

# 1. As the machine is.
x20 <- bench_data(1e4, 20L, 2L)
threads <- c(1L, 2L, 4L, 8L, 12L)
if (1 %in% tables) {
  quiet_t <- matrix(NA_real_, length(threads), rounds)
  before <- load_average()
  for (r in seq_len(rounds))
    for (k in seq_along(threads)) {
      hvThreads(threads[k])
      quiet_t[k, r] <- search_seconds(x20)
    }
  secs <- apply(quiet_t, 1, median)
  table1 <- data.frame(threads = threads, threads_used = vapply(threads, function(t) {
    hvThreads(t); hvThreads() }, 0L), seconds = secs, speedup = secs[1] / secs,
    target_quiet = c(1, NA, NA, 6.5, 8))
  cat(sprintf("\nThreads, 20 nodes x 10^4 samples, no load of the bench's own (medians of %d rounds; load average before %s, after %s):\n",
              rounds, before, load_average()))
  print(table1, row.names = FALSE, digits = 3)
}

# 2. One thread pinned to each processor, in a fresh process each.
taskset <- Sys.which("taskset")
if (nzchar(taskset) && all(1:2 %in% tables)) {
  pinned_script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressMessages(library(halvik))", "source('bench/common.R')", "without_observed_pass()",
    "hvThreads(1L); x <- bench_data(1e4, 20L, 2L)",
    "run <- function(k) system.time(suppressWarnings(hvSearch(x, maxParents = 2L, emIterations = k, stopDelta = 0, progress = FALSE, refine = FALSE)))[['elapsed']]",
    "cat((run(8L) - run(2L)) / 6, '\\n')"), pinned_script)
  pinned <- vapply(seq_len(cores) - 1L, function(cpu) {
    out <- suppressWarnings(system2(taskset, c("-c", cpu, file.path(R.home("bin"), "Rscript"),
                                               pinned_script), stdout = TRUE, stderr = FALSE))
    as.numeric(out[length(out)])
  }, 0)
  cat(sprintf("\nOne thread pinned to each of the %d processors in turn, seconds per iteration (load average %s):\n",
              cores, load_average()))
  twelve <- secs[threads == 12L]
  print(data.frame(fastest = min(pinned), median = median(pinned), slowest = max(pinned),
                   slowest_over_fastest = max(pinned) / min(pinned),
                   speedup_12_over_fastest = min(pinned) / twelve,
                   speedup_12_over_median = median(pinned) / twelve), row.names = FALSE,
        digits = 3)
}

# 3. logLik and predict on 10^5 rows, as the machine is.
seconds_of <- function(f, reps = 1L) system.time(for (i in seq_len(reps)) f())[["elapsed"]] / reps
set.seed(2)
net20 <- hvBest(suppressWarnings(hvSearch(bench_data(1e4, 20L, 2L), maxParents = 2L,
                                          emIterations = 5L, progress = FALSE, refine = FALSE)))
rows <- bench_data(1e5, 20L, 2L, seed = 3L)
inference <- list(logLik = function() logLik(net20, rows, perObservation = TRUE),
                  predict = function() predict(net20, rows))
if (3 %in% tables) {
  inf_t <- array(NA_real_, c(length(threads), length(inference), rounds))
  # the threads the module's policy grants such a call just before it runs
  # (fewer than set when other processes hold the cores)
  granted <- matrix(NA_integer_, length(threads), rounds)
  before <- load_average()
  for (r in seq_len(rounds))
    for (k in seq_along(threads)) {
      hvThreads(threads[k])
      granted[k, r] <- halvik:::.hv_region_threads(1e9, threads[k])
      for (j in seq_along(inference))
        inf_t[k, j, r] <- seconds_of(inference[[j]])
    }
  inf <- apply(inf_t, c(1, 2), median)
  table3 <- data.frame(threads = threads, granted = apply(granted, 1, median), logLik = inf[, 1],
                       logLik_speedup = inf[1, 1] / inf[, 1],
                       predict = inf[, 2], predict_speedup = inf[1, 2] / inf[, 2],
                       target_quiet = c(1, NA, NA, 4, NA))
  cat(sprintf("\nlogLik (per observation) and predict, 20 nodes x 10^5 rows, seconds (medians of %d rounds; load average before %s, after %s):\n",
              rounds, before, load_average()))
  print(table3, row.names = FALSE, digits = 3)
}

# 4. Under one busy process per core, started here (only when the table is
# asked for) and always stopped.
if (4 %in% tables) {
  pids <- integer(0)
  stop_load <- function() {
    for (pid in pids) tools::pskill(pid)
    pids <<- integer(0)
  }
  on.exit({ stop_load(); hvThreads(old) }, add = TRUE)
  start_load <- function() {
    script <- sprintf("for i in $(seq %d); do timeout %d sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!; done",
                      cores, limit)
    pids <<- as.integer(system(script, intern = TRUE))
  }
  set_observed_pass(observed_pass)
  if (busy) start_load()
  Sys.sleep(2)
  x10 <- bench_data(1e4, 10L, 2L)
  fit_rows <- bench_data(1e4, 20L, 2L, seed = 4L)
  small <- bench_data(80L, 4L, 2L)
  flowers <- iris[, 1:4]
  default_search <- function(x, ...) suppressWarnings(hvSearch(x, progress = FALSE, ...))
  calls <- list(
    `search iteration, 10 nodes x 10^4` = function() search_seconds(x10),
    `search iteration, 20 nodes x 10^4` = function() search_seconds(x20),
    `hvFit 20 nodes x 10^4, 20 iterations` = function() seconds_of(function()
      suppressWarnings(hvFit(net20, fit_rows, maxIter = 20L, tol = 0))),
    `logLik 20 nodes x 10^5` = function() seconds_of(inference$logLik, reps = 3L),
    `predict 20 nodes x 10^5` = function() seconds_of(inference$predict, reps = 3L),
    `default search, iris, 3 categories` = function() seconds_of(function()
      default_search(flowers, numCategories = 3L), reps = 5L),
    `default search, 80 x 4` = function() seconds_of(function() default_search(small), reps = 5L),
    `20 bootstrap searches of iris` = function() seconds_of(function()
      for (b in 1:20) {
        set.seed(b)
        default_search(flowers[sample.int(150L, replace = TRUE), ], numCategories = 3L)
      }),
    `quakes, numCategories = 1:5` = function() seconds_of(function()
      default_search(quakes, numCategories = 1:5)))
  loaded_t <- array(NA_real_, c(length(calls), 2, rounds))
  during <- character(0)
  # One thread and the default alternate call by call, `pairs` times per
  # round, so that both see the same moments of the load; every other pair
  # runs the default first, so that neither always comes second (beside
  # busy cores the second of two calls ran up to 16% slower or faster
  # than the first on the same thread count).
  pairs <- 4L
  for (r in seq_len(rounds)) {
    for (s in seq_along(calls)) {
      spent <- c(0, 0)
      for (i in seq_len(pairs))
        for (k in if (i %% 2 == 1) 1:2 else 2:1) {
          hvThreads(if (k == 1) 1L else default)
          spent[k] <- spent[k] + calls[[s]]()
        }
      loaded_t[s, , r] <- spent / pairs
    }
    during <- c(during, load_average())
  }
  stop_load()
  one <- apply(loaded_t[, 1, , drop = FALSE], 1, median)
  dflt <- apply(loaded_t[, 2, , drop = FALSE], 1, median)
  # the spread of the rounds: beside busy cores one round's ratio moves
  # either way by more than the medians differ
  ratios <- loaded_t[, 2, , drop = FALSE] / loaded_t[, 1, , drop = FALSE]
  table4 <- data.frame(call = names(calls), one_thread = one, default_threads = dflt,
                       default_count = default, default_over_one = dflt / one,
                       best_round_over_one = apply(ratios, 1, min),
                       worst_round_over_one = apply(ratios, 1, max), target = "<= 1")
  cat(sprintf("\nUnder load: %s beside every call, seconds (a search per iteration; medians of %d interleaved rounds; load average %s):\n",
              if (busy) sprintf("%d busy processes (one per core)", cores)
              else "no busy processes of the bench's own (busy=no), the machine's other work",
              rounds, paste(during, collapse = " | ")))
  print(table4, row.names = FALSE, digits = 3)
}
