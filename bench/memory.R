# Peak memory beyond the data of the calls that read a large data set, each
# in a fresh R process.  Not part of the tests.  Run from the package root
# after installing:
#   Rscript bench/memory.R [n=1e6] [p=10] [threads=1]
# Prints one table: for hvSearch without and with its fits, hvFit and
# logLik on n x p chain-shaped data (2 categories), the growth of the
# process's high-water mark (VmHWM) over its size once the data and the
# network were made, against the data's size (target: at most twice).
# Every pass over the data reads one copy in the module's layout (one row
# per node), made with the facts of where its values are in the same pass;
# a search with parents also holds each node's kernels (categories x
# samples values: with 2 categories, twice the data by themselves) as far
# as they fit in the data's size (64 MiB at least), and makes the others
# again block by block where it reads them; each thread beyond the first
# scores into a posterior of its own (categories x samples values), which
# takes half that room beside the kernels, then the kernels' room, so that
# more threads hold fewer kernels and, past that room, fewer threads score.  The row "kernels all held"
# lifts that budget, for the memory and the time the budget saves and
# costs.
suppressMessages(library(halvik))
source("bench/common.R")

n <- as.numeric(arg("n", "1e6"))
p <- as.integer(arg("p", "10"))
threads <- as.integer(arg("threads", "1"))

# One call in a fresh process: the mark is reset once the data and the
# network exist (where the kernel allows it; otherwise the growth is
# measured from the mark).
script <- tempfile(fileext = ".R")
writeLines(c(
  "suppressMessages(library(halvik))",
  "source('bench/common.R')",
  "status <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(key, readLines('/proc/self/status'), value = TRUE))) * 1024",
  "a <- commandArgs(TRUE); what <- a[1]; n <- as.numeric(a[2]); p <- as.integer(a[3]); hvThreads(as.integer(a[4]))",
  "x <- bench_data(n, p, 2L)",
  "net <- NULL",
  "if (what %in% c('hvFit', 'logLik')) {",
  "  found <- suppressWarnings(hvSearch(x[seq_len(min(n, 2e4)), ], numCategories = 2L, emIterations = 4L, progress = FALSE))",
  "  net <- found[[length(found)]]",
  "}",
  "invisible(gc()); invisible(try(writeLines('5', '/proc/self/clear_refs'), silent = TRUE)); before <- status('VmHWM')",
  "seconds <- system.time(switch(what,",
  "  'hvSearch, maxParents 0' = suppressWarnings(hvSearch(x, numCategories = 2L, maxParents = 0L, emIterations = 3L, progress = FALSE, refine = FALSE)),",
  "  'hvSearch' = suppressWarnings(hvSearch(x, numCategories = 2L, emIterations = 3L, progress = FALSE, refine = FALSE)),",
  "  'hvSearch, kernels all held' = { .Call(getNativeSymbolInfo('hv_search_kernel_budget', PACKAGE = 'halvik'), Inf, 2^23, Inf)",
  "    suppressWarnings(hvSearch(x, numCategories = 2L, emIterations = 3L, progress = FALSE, refine = FALSE)) },",
  "  'hvSearch with its fits' = suppressWarnings(hvSearch(x, numCategories = 2L, emIterations = 3L, progress = FALSE)),",
  "  'hvFit' = suppressWarnings(hvFit(net, x, progress = FALSE)),",
  "  'logLik' = logLik(net, x)))[['elapsed']]",
  "cat((status('VmHWM') - before) / 2^20, seconds, '\\n')"), script)

calls <- c("hvSearch, maxParents 0", "hvSearch", "hvSearch, kernels all held",
           "hvSearch with its fits", "hvFit", "logLik")
load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
data_MB <- n * p * 8 / 2^20
rows <- lapply(calls, function(what) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(script, shQuote(what), format(n, scientific = FALSE), p, threads), stdout = TRUE)
  got <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  kernels <- if (!grepl("^hvSearch", what) || grepl("maxParents 0", what)) 0
             else held_kernels_MB(n, p, 2L, all = grepl("all held", what), threads = threads)
  data.frame(call = what, data_MB = data_MB, peak_MB = got[1], peak_over_data = got[1] / data_MB,
             target = 2, kernels_MB = kernels,
             beyond_kernels_over_data = (got[1] - kernels) / data_MB, seconds = got[2])
})
cat(sprintf(paste0("\nPeak memory beyond the data, %.0f x %d (2 categories, maxParents 2 unless ",
                   "said, %d thread(s); VmHWM growth of a fresh R process; load average %s):\n"),
            n, p, threads, load))
old <- options(width = 160)
print(do.call(rbind, rows), row.names = FALSE, digits = 3)
options(old)
