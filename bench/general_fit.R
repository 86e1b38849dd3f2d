# The general path's exact EM (every column's evidence in R, the junction
# tree in hvEvidenceC) against the module's own exact EM, per E-step, on
# the same network and data: every column Gaussian, so both fit the same
# model.  Interleaved rounds, medians.  Run from the package root:
#   Rscript bench/general_fit.R [n=20000] [p=20] [rounds=3]
suppressPackageStartupMessages(library(halvik))
source("bench/common.R")
n <- as.integer(arg("n", "20000"))
p <- as.integer(arg("p", "20"))
rounds <- as.integer(arg("rounds", "3"))
x <- bench_data(n, p, 2L)
set.seed(1)
net <- hvBest(suppressWarnings(hvSearch(x[1:2000, ], progress = FALSE, refine = FALSE,
                                        climb = FALSE)))
cols <- halvik:::.hv_columns(x)
g <- halvik:::.hv_general_from(net, cols, x, x)
iters <- 10L
module <- general <- numeric(0)
for (r in seq_len(rounds)) {
  module <- c(module, system.time(suppressWarnings(
    hvFit(net, x, maxIter = iters, tol = 0, progress = FALSE)))[["elapsed"]] / (iters + 1))
  general <- c(general, system.time(halvik:::.hv_general_em(
    g, x, list(tol = 0, maxIter = iters, accelerate = FALSE)))[["elapsed"]] / (iters + 1))
}
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
print(data.frame(n = n, p = p, threads = hvThreads(), module_ms = 1000 * median(module),
                 general_ms = 1000 * median(general),
                 ratio = median(general) / median(module)), row.names = FALSE)
