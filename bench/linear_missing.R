# What missing values cost under linear means, and what completing the
# search's rows by the exact predictions gives.  Not part of the tests.
# Run from the package root after installing:
#   Rscript bench/linear_missing.R [rounds=5] [seeds=3]
# Data: a chain of p Gaussian columns (each 0.8 times the previous plus
# noise, a column of two clusters at the head), 5000 rows; the network is
# the chain with 2 categories per node and linear means, fitted briefly.
# Table 1: seconds of one exact pass (logLik) and of one hvFit iteration,
# on the complete rows and with 10% of every column masked (each missing
# value couples the hidden categories of its node and its neighbours);
# medians of interleaved rounds; with the rows' patterns of missing
# values, the distinct couplings and the trees the passes run on.  Table 2: the chosen network's BIC on all
# rows of hvSearch(mean = "linear", numCategories = 1:2) with its rows
# completed by the exact predictions (fillRounds 3) or proposed from the
# complete rows alone (fillRounds 0); medians over seeds of the mask.
suppressMessages(library(halvik))
source("bench/common.R")

rounds <- as.integer(arg("rounds", "5"))
seeds <- as.integer(arg("seeds", "3"))

chain <- function(n, p, seed) {
  set.seed(seed)
  x <- matrix(0, n, p)
  x[, 1] <- rnorm(n, ifelse(runif(n) < 0.4, -2, 2))
  for (j in 2:p) x[, j] <- 0.8 * x[, j - 1] + rnorm(n)
  d <- as.data.frame(x)
  names(d) <- paste0("x", seq_len(p))
  d
}
masked <- function(d, share, seed) {
  set.seed(seed)
  for (v in names(d)) d[[v]][sample(nrow(d), round(share * nrow(d)))] <- NA
  d
}
chain_network <- function(d) {
  order <- names(d)
  res <- suppressWarnings(hvSearch(d, numCategories = 2L, mean = "linear", maxParents = 1L,
                                   whitelist = data.frame(from = order[-length(order)],
                                                          to = order[-1]),
                                   progress = FALSE, climb = FALSE, refine = list(maxIter = 5L)))
  hvBest(res)
}

cat("load:", system("uptime", intern = TRUE), "\n\n")
cat(sprintf("Table 1: seconds per call, median of %d interleaved rounds (5000 rows)\n", rounds))
rows <- list()
for (p in c(4L, 8L, 12L)) {
  d <- chain(5000L, p, 1L)
  net <- chain_network(d)
  m <- masked(d, 0.1, 2L)
  calls <- list(`logLik complete` = function() logLik(net, d),
                `logLik 10% missing` = function() logLik(net, m),
                `fit iteration complete` = function() suppressWarnings(hvFit(net, d, maxIter = 1L, tol = 0)),
                `fit iteration 10% missing` = function() suppressWarnings(hvFit(net, m, maxIter = 1L, tol = 0)))
  times <- matrix(NA_real_, rounds, length(calls))
  for (r in seq_len(rounds))
    for (k in seq_along(calls))
      times[r, k] <- system.time(calls[[k]]())[["elapsed"]]
  med <- apply(times, 2, stats::median)
  x <- halvik:::.hv_general_data(m, net@columns)
  gaps <- halvik:::.hv_linear_gaps(net, x)
  rows[[length(rows) + 1L]] <- data.frame(columns = p, call = names(calls), seconds = med,
                                          ratio = med / rep(med[c(1, 1, 3, 3)], length.out = 4),
                                          patterns = nrow(unique(is.na(x))),
                                          couplings = length(gaps$couplings),
                                          trees = length(gaps$plans))
}
print(do.call(rbind, rows), row.names = FALSE, digits = 3)

cat(sprintf("\nTable 2: chosen BIC on all rows, 4 columns, 600 rows, 15%% masked, median of %d masks\n",
            seeds))
d <- chain(600L, 4L, 3L)
bic <- sapply(seq_len(seeds), function(s) {
  m <- masked(d, 0.15, 10L + s)
  vapply(c(3L, 0L), function(k) {
    old <- options(halvik.fillRounds = k)
    on.exit(options(old))
    res <- suppressWarnings(hvSearch(m, numCategories = 1:2, mean = "linear", progress = FALSE,
                                     refine = list(maxIter = 100L)))
    min(attr(res, "figures")$BIC, na.rm = TRUE)
  }, 0)
})
print(data.frame(proposal = c("rows completed by exact predictions", "complete rows only"),
                 BIC = apply(matrix(bic, 2), 1, stats::median)), row.names = FALSE, digits = 6)
