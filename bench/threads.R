# Threads against one thread, on the machine as it is and under a CPU load
# the bench makes itself.  Not part of the tests.  Run from the package root
# after installing:
#   Rscript bench/threads.R [rounds=5] [seconds=900]
# Prints, as tables:
#   1. seconds per EM iteration and the speed-up over one thread with 1, 2,
#      4, 8 and 12 threads (20 nodes x 10^4 samples), as the machine is;
#   2. one thread on each processor in turn (where taskset is found): the
#      processors of a shared or virtual machine need not run alike, and
#      the speed-up over one thread then depends on which one the single
#      thread ran on;
#   3. one thread against the default count with one busy process per core
#      beside the search (10 and 20 nodes x 10^4 samples).  The busy
#      processes are started here, each ends by itself after `seconds` at
#      the latest, and the bench stops them when it ends in any way.
# Every figure is a median of interleaved rounds; the load average
# (/proc/loadavg) is printed beside each table.
suppressMessages(library(halvik))
source("bench/common.R")

# The search itself is timed: refine = FALSE, and the observed pass a result
# keeps for its print left out (see bench/common.R).
without_observed_pass()

rounds <- as.integer(arg("rounds", "5"))
limit <- as.integer(arg("seconds", "900"))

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

# 2. One thread pinned to each processor, in a fresh process each.
taskset <- Sys.which("taskset")
if (nzchar(taskset)) {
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

# 3. Under one busy process per core, started here and always stopped.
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
start_load()
Sys.sleep(2)
sizes <- list(`10 nodes` = bench_data(1e4, 10L, 2L), `20 nodes` = x20)
loaded_t <- array(NA_real_, c(length(sizes), 2, rounds))
during <- character(0)
for (r in seq_len(rounds)) {
  for (s in seq_along(sizes))
    for (k in 1:2) {
      hvThreads(if (k == 1) 1L else default)
      loaded_t[s, k, r] <- search_seconds(sizes[[s]])
    }
  during <- c(during, load_average())
}
stop_load()
one <- apply(loaded_t[, 1, , drop = FALSE], 1, median)
dflt <- apply(loaded_t[, 2, , drop = FALSE], 1, median)
worst <- apply(loaded_t[, 2, , drop = FALSE] / loaded_t[, 1, , drop = FALSE], 1, max)
table2 <- data.frame(data = names(sizes), one_thread = one, default_threads = dflt,
                     default_count = default, default_over_one = dflt / one,
                     worst_round_over_one = worst, target = "<= 1")
cat(sprintf("\nUnder load: %d busy processes (one per core) beside the search, seconds per iteration (medians of %d interleaved rounds; load average %s):\n",
            cores, rounds, paste(during, collapse = " | ")))
print(table2, row.names = FALSE, digits = 3)
