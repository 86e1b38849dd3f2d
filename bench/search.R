# Seconds per EM iteration of the structure search for growing problems.
# Not part of the tests.  Run from the package root after installing:
#   Rscript bench/search.R          # default grid, a few minutes at most
#   Rscript bench/search.R full     # every combination below
suppressMessages(library(halvik))

args <- commandArgs(trailingOnly = TRUE)
full <- "full" %in% args

# Observations from a chain-like Gaussian mixture network: every variable's
# hidden category follows that of the variable before it in 80% of the
# samples, 2 categories each.
bench_data <- function(n, p, seed = 1L) {
  set.seed(seed)
  cats <- matrix(0L, n, p)
  cats[, 1] <- sample(0:1, n, replace = TRUE)
  for (v in seq_len(p)[-1])
    cats[, v] <- ifelse(runif(n) < 0.8, cats[, v - 1], 1L - cats[, v - 1])
  x <- cats * 4 + matrix(rnorm(n * p), n, p)
  colnames(x) <- paste0("X", seq_len(p))
  x
}

time_search <- function(n, p, maxParents, iterations = 3L) {
  x <- bench_data(n, p)
  t <- system.time(
    out <- capture.output(hvSearch(x, maxParents = maxParents, emIterations = iterations,
                                   stopDelta = 0, echo = TRUE)))[["elapsed"]]
  ran <- length(grep("^EM Iteration", out))
  data.frame(samples = n, nodes = p, maxParents = maxParents, iterations = ran,
             seconds = t, per_iteration = t / ran)
}

grid <- if (full) {
  expand.grid(maxParents = 1:3, nodes = c(5L, 10L, 20L, 30L), samples = 10^(3:5))
} else {
  data.frame(samples = c(1e3, 1e3, 1e3, 1e4, 1e4, 1e4, 1e5, 1e5),
             nodes = c(5L, 10L, 30L, 5L, 10L, 30L, 5L, 10L),
             maxParents = c(1L, 2L, 1L, 3L, 2L, 1L, 1L, 2L))
}

rows <- vector("list", nrow(grid))
for (i in seq_len(nrow(grid))) {
  g <- grid[i, ]
  rows[[i]] <- time_search(as.integer(g$samples), g$nodes, g$maxParents)
  print(rows[[i]], row.names = FALSE)
}
cat("\nSeconds per EM iteration:\n")
print(do.call(rbind, rows), row.names = FALSE, digits = 3)
