# Speed of the structure search, measured side by side in one run.  Not part
# of the tests.  Run from the package root after installing:
#   Rscript bench/search.R [rounds=3] [floor=PATH/floor.cpp]
# Prints, as tables:
#   1. seconds per EM iteration on one thread against the arithmetic floor
#      (floor.cpp of the shared benchmarks, built here with g++ -O2 into a
#      temporary directory), as medians of interleaved rounds, with rows
#      for the Gaussian model with a variance per category;
#   2. the speed-up with 1, 2, 4, 8 and 12 threads (20 nodes, 10^4
#      samples), then a 4-iteration search of 300 nodes on the default
#      threads;
#   3. parentless EM in nanoseconds per point per category per iteration,
#      beside the reference arithmetic and, when it is installed, mclust's
#      univariate EM on the same points;
#   4. the peak memory of a search at 10^6 x 10, in a fresh R process,
#      against the data and what it must hold: the kernels (only when a
#      parent search needs them: not with maxParents 0; as many as fit in
#      the data's size) and each thread's scratch.
suppressMessages(library(halvik))
source("bench/common.R")

# What is timed is the search itself: the refit is left out (refine = FALSE
# below) and so is the observed pass, whose time is bench/printing.R's.
without_observed_pass()

rounds <- as.integer(arg("rounds", "3"))
floor_src <- arg("floor", Sys.getenv("HALVIK_FLOOR", ""))
if (!nzchar(floor_src)) {
  candidates <- c("../shared/bench/floor.cpp", "../../shared/bench/floor.cpp",
                  "/work/shared/bench/floor.cpp")
  floor_src <- candidates[file.exists(candidates)][1]
}
if (is.na(floor_src) || !file.exists(floor_src))
  stop("floor.cpp not found: give floor=PATH", call. = FALSE)
floor_bin <- file.path(tempdir(), "floor")
if (system2("g++", c("-O2", "-o", shQuote(floor_bin), shQuote(floor_src))) != 0)
  stop("the floor did not build", call. = FALSE)

# Seconds per iteration: the difference between runs of `many` and `few`
# iterations, so that the set-up before the first iteration drops out;
# the search's networks are not refitted afterwards (refine = FALSE), a
# cost that depends on where each run's iterations ended.
search_seconds <- function(x, K, P, few = 2L, many = 5L, best_of = 1L, variance = "node") {
  run <- function(k) min(replicate(best_of, system.time(suppressWarnings(
    hvSearch(x, numCategories = K, variance = variance, maxParents = P, emIterations = k,
             stopDelta = 0, progress = FALSE, refine = FALSE)))[["elapsed"]]))
  (run(many) - run(few)) / (many - few)
}

floor_seconds <- function(N, n, K, P) {
  out <- system2(floor_bin, format(c(N, n, K, P, 1), scientific = FALSE, trim = TRUE),
                 stdout = TRUE, stderr = FALSE)
  as.numeric(sub(".*floor_seconds_per_iteration=([0-9.eE+-]+).*", "\\1",
                 grep("floor_seconds_per_iteration", out, value = TRUE)))
}

# From 65 nodes (2 categories, 2 parents) the priors come from the sample
# cache, below from the exact marginals (one calibrated tree per iteration):
# 40, 60 and 64 nodes measure the exact priors at their largest, 100 the
# cache.
# The last two rows are the Gaussian model with a variance per category
# (variance = "category") beside the same sizes with one variance per node;
# the floor is the same iteration's.
rows <- data.frame(nodes = c(10L, 20L, 30L, 20L, 20L, 10L, 40L, 60L, 64L, 100L, 20L, 30L),
                   samples = c(1e3, 1e3, 1e4, 1e4, 1e3, 1e5, 1e3, 1e3, 1e3, 1e3, 1e3, 1e4),
                   categories = c(2L, 2L, 2L, 3L, 2L, 2L, 2L, 2L, 2L, 2L, 2L, 2L),
                   parents = c(2L, 2L, 2L, 2L, 3L, 2L, 2L, 2L, 2L, 2L, 2L, 2L),
                   variance = c(rep("node", 10L), "category", "category"))
data <- lapply(seq_len(nrow(rows)), function(i)
  bench_data(rows$samples[i], rows$nodes[i], rows$categories[i]))

old <- hvThreads(1)
table1_load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
search_t <- floor_t <- matrix(NA_real_, nrow(rows), rounds)
for (r in seq_len(rounds)) {
  for (i in seq_len(nrow(rows))) {
    floor_t[i, r] <- floor_seconds(rows$nodes[i], rows$samples[i], rows$categories[i],
                                   rows$parents[i])
    search_t[i, r] <- search_seconds(data[[i]], rows$categories[i], rows$parents[i],
                                     variance = rows$variance[i])
  }
}
table1 <- cbind(rows, floor = apply(floor_t, 1, median), search = apply(search_t, 1, median))
table1$ratio <- table1$search / table1$floor
table1$target <- ifelse(table1$nodes >= 40 & table1$nodes <= 64, 1.2, 2)
cat("\nSeconds per EM iteration on one thread, search / floor (medians of", rounds,
    "interleaved rounds; load average at the start", table1_load, "):\n")
print(table1, row.names = FALSE, digits = 3)

# Linear means (mean = "linear") beside today's Gaussian model on the same
# shapes at maxParents 2, one thread.  A linear search starts from two
# iterations of the module's search on the columns taken as Gaussian, then
# runs its own iterations, which score linear families, and fits every
# network it returns once (one E-step; no refits, no climb).  So an
# iteration is given two ways: its own cost, the difference between
# searches of `iterations` and of `few` iterations over their difference
# (as table 1 gives the Gaussian model's), against the same of the
# Gaussian model and against the floor; and the whole search over its
# iterations, whose ratio counts the start and the fits (`once`: what the
# linear search adds to a search beyond its iterations).
lin_rows <- data.frame(nodes = c(20L, 20L, 30L), samples = c(1e3, 1e4, 1e4))
lin_data <- lapply(seq_len(nrow(lin_rows)), function(i)
  bench_data(lin_rows$samples[i], lin_rows$nodes[i], 2L))
iterations <- 5L
few <- 2L
whole_seconds <- function(x, mean, k = iterations) system.time(suppressWarnings(hvSearch(
  x, numCategories = 2L, mean = mean, maxParents = 2L, emIterations = k, stopDelta = 0,
  progress = FALSE, refine = FALSE, climb = FALSE)))[["elapsed"]]
lin_load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
lin_t <- array(NA_real_, c(nrow(lin_rows), 5L, rounds))
for (r in seq_len(rounds))
  for (i in seq_len(nrow(lin_rows))) {
    lin_t[i, 1, r] <- floor_seconds(lin_rows$nodes[i], lin_rows$samples[i], 2L, 2L)
    lin_t[i, 2, r] <- whole_seconds(lin_data[[i]], "category")
    lin_t[i, 3, r] <- whole_seconds(lin_data[[i]], "linear")
    lin_t[i, 4, r] <- whole_seconds(lin_data[[i]], "category", few)
    lin_t[i, 5, r] <- whole_seconds(lin_data[[i]], "linear", few)
  }
per_iter <- function(m) (lin_t[, m, , drop = FALSE] - lin_t[, m + 2L, , drop = FALSE]) /
  (iterations - few)
g_iter <- apply(per_iter(2L), 1, median)
l_iter <- apply(per_iter(3L), 1, median)
med <- apply(lin_t, c(1, 2), median)
lin_table <- cbind(lin_rows, categories = 2L, parents = 2L, floor = med[, 1],
                   gaussian_iter = g_iter, linear_iter = l_iter,
                   ratio = apply(per_iter(3L) / per_iter(2L), 1, median), target = 2,
                   linear_floor_ratio = l_iter / med[, 1],
                   whole_ratio = med[, 3] / med[, 2],
                   once = med[, 3] - med[, 2] - iterations * (l_iter - g_iter))
cat("\nLinear means against the Gaussian model: seconds per search iteration on one thread,",
    "searches of", iterations, "less those of", few, "iterations over", iterations - few,
    "(medians of", rounds, "interleaved rounds; load average at the start", lin_load, "):\n")
print(lin_table, row.names = FALSE, digits = 3)

# Threads: 20 nodes, 10^4 samples, 2 categories, 2 parents.
x <- bench_data(1e4, 20L, 2L)
# At least 5 rounds: a machine shared with other work slows a round of many
# threads far more than one of a single thread.
threads <- c(1L, 2L, 4L, 8L, 12L)
thread_rounds <- max(rounds, 5L)
thread_t <- matrix(NA_real_, length(threads), thread_rounds)
threads_load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
for (r in seq_len(thread_rounds))
  for (k in seq_along(threads)) {
    hvThreads(threads[k])
    thread_t[k, r] <- search_seconds(x, 2L, 2L)
  }
secs <- apply(thread_t, 1, median)
table2 <- data.frame(threads = threads, threads_used = vapply(threads, function(t) {
  hvThreads(t); hvThreads() }, 0L), seconds = secs, speedup = secs[1] / secs,
  target = c(1, NA, 2.4, 6.5, 8))
cat("\nThreads, 20 nodes x 10^4 samples (medians of", thread_rounds,
    "interleaved rounds; load average before", threads_load, ", after",
    paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " "), "):\n")
print(table2, row.names = FALSE, digits = 3)

# Hundreds of nodes: one 4-iteration search of 300 nodes x 10^3 samples (2
# categories, 2 parents) with the default threads, against 5 minutes and
# against the floor of 4 iterations spread over the same threads.
hvThreads(old)
big_threads <- hvThreads()
big <- bench_data(1e3, 300L, 2L)
big_load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
big_seconds <- system.time(suppressWarnings(hvSearch(
  big, numCategories = 2L, maxParents = 2L, emIterations = 4L, stopDelta = 0, progress = FALSE,
  refine = FALSE)))[["elapsed"]]
big_floor <- 4 * floor_seconds(300L, 1e3, 2L, 2L)
rm(big)
cat(sprintf(paste0("\n300 nodes x 10^3 samples, 4 iterations on %d threads: %.0f s (target 300 s); ",
                   "floor of 4 iterations on one thread %.0f s, ratio to it over the threads %.2f; ",
                   "load average before %s\n"),
            big_threads, big_seconds, big_floor, big_seconds / (big_floor / big_threads), big_load))

# Parentless EM: maxParents 0, one thread.  The target of 10 ns was set on
# a machine where the reference arithmetic (one posterior and one
# estimation per node through the network interface, a test-only switch)
# took 17.5 ns and mclust's univariate EM (equal variance, two components,
# the same points; when mclust is installed) 29 ns.  Both are measured in
# each round beside the search, so each gives the target scaled to this
# machine; each figure is the best of three runs (the machine's noise only
# ever adds), the medians are of the rounds' own figures and ratios.
hvThreads(1)
use_reference <- function(on)
  invisible(.Call(getNativeSymbolInfo("hv_search_use_reference", PACKAGE = "halvik"), on))
n <- 1e5; p <- 10L; K <- 2L
x <- bench_data(n, p, K)
v <- as.vector(x)
mclust_ns <- function() {
  if (!requireNamespace("mclust", quietly = TRUE)) return(NA_real_)
  start <- list(pro = c(0.5, 0.5), mean = c(0, 4),
                variance = list(modelName = "E", d = 1, G = 2, sigmasq = 1))
  run <- function(k) min(replicate(3L, system.time(mclust::emE(data = v, parameters = start,
    control = mclust::emControl(eps = 0, tol = c(0, 0), itmax = c(k, k))))[["elapsed"]]))
  (run(25L) - run(5L)) / 20 / (n * p * K) * 1e9
}
em_rounds <- max(rounds, 5L)
em_t <- sapply(seq_len(em_rounds), function(r) c(vapply(c(FALSE, TRUE), function(ref) {
  use_reference(ref)
  on.exit(use_reference(FALSE))
  search_seconds(x, K, 0L, few = 2L, many = 12L, best_of = 3L) / (n * p * K) * 1e9
}, 0), mclust_ns()))
em_table <- data.frame(
  measure = c("this search", "reference arithmetic", "mclust univariate EM"),
  ns = apply(em_t, 1, median),
  times_this_search = c(1, median(em_t[2, ] / em_t[1, ]), median(em_t[3, ] / em_t[1, ])),
  where_target_was_set = c(NA, 17.5, 29),
  target_scaled_ns = c(NA, median(10 * em_t[2, ] / 17.5), median(10 * em_t[3, ] / 29)))
cat(sprintf(paste0("\nParentless EM, %d points x %d categories, ns per point per category per ",
                   "iteration (target 10 where the yardsticks took what the fourth column says; ",
                   "medians of %d rounds):\n"), as.integer(n * p), K, em_rounds))
print(em_table, row.names = FALSE, digits = 3)

# Peak memory of one search in a fresh R process: its high-water mark less
# the resident size once the data were made (the mark is reset there where
# the kernel allows it; otherwise the growth is measured from the mark).
peak_script <- tempfile(fileext = ".R")
writeLines(c(
  "suppressMessages(library(halvik))",
  "status <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(key, readLines('/proc/self/status'), value = TRUE))) * 1024",
  "args <- as.numeric(commandArgs(TRUE)); n <- args[1]; p <- args[2]; K <- args[3]; threads <- args[4]; P <- args[6]",
  "set.seed(1); x <- matrix(rnorm(n * p), n, p); colnames(x) <- paste0('X', seq_len(p))",
  "if (args[5] == 1) invisible(.Call(getNativeSymbolInfo('hv_search_use_reference', PACKAGE = 'halvik'), TRUE))",
  "hvThreads(threads); invisible(gc())",
  "invisible(try(writeLines('5', '/proc/self/clear_refs'), silent = TRUE)); before <- status('VmHWM')",
  "invisible(suppressWarnings(hvSearch(x, numCategories = K, maxParents = P, emIterations = 2L, stopDelta = 0, progress = FALSE, refine = FALSE)))",
  "cat(status('VmHWM') - before, '\\n')"), peak_script)
peak <- function(n, p, K, threads, reference, parents) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(peak_script, n, p, K, threads, as.integer(reference), parents), stdout = TRUE)
  as.numeric(out[length(out)]) / 2^20
}
# At 10^6 x 10 (2 categories), where the target is at most twice the data
# beyond them.
mem_rows <- data.frame(threads = c(1L, 4L, 1L, 4L), parents = c(0L, 0L, 2L, 2L))
mem <- do.call(rbind, lapply(seq_len(nrow(mem_rows)), function(i) {
  threads <- mem_rows$threads[i]; parents <- mem_rows$parents[i]
  n <- 1e6; p <- 10L; K <- 2L
  data_MB <- n * p * 8 / 2^20
  kernels <- if (parents > 0) held_kernels_MB(n, p, K, threads = threads) else 0
  scratch <- (n * K * 8 + 2 * 65536 * 8) / 2^20
  peak_MB <- peak(n, p, K, threads, FALSE, parents)
  data.frame(samples = n, nodes = p, categories = K, threads = threads, parents = parents,
             data_MB = data_MB, peak_MB = peak_MB, peak_over_data = peak_MB / data_MB,
             target = 2,
             reference_peak_MB = if (threads == 1L) peak(n, p, K, threads, TRUE, parents) else NA,
             kernels_MB = kernels, per_thread_MB = scratch,
             held_MB = kernels + threads * scratch)
}))
cat("\nPeak memory of a search beyond its data (VmHWM growth of a fresh R process, load",
    paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " "), ").",
    "A single-start search reads the data where they are (hvSearch passes them one",
    "column per node, doubles in the node order: no copy on either side); it holds,",
    "with parents, the kernels of as many nodes as fit in the data's size, 64 MiB at",
    "least (categories x samples values each: every candidate set multiplies its nodes'",
    "kernels; those of the other nodes are made again for each block of samples a set",
    "reads, an exp per value per set), and each thread's scratch (the node's",
    "posterior, samples x categories, for the variance's second pass, and two blocks of",
    "weights); held = their sum as allocated.  After the search, the figures of the",
    "result (observed-data log-likelihoods) read a transposed copy of the data, made",
    "once the search's memory is gone: without parents that copy is the peak.  The",
    "reference arithmetic holds no kernels but a sample-major copy:\n")
print(mem, row.names = FALSE, digits = 3)
hvThreads(old)
