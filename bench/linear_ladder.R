# What the one-category search of linear means costs on many columns: the
# scoring of every allowed family (least squares, once) and the climb of
# the node order on those scores, from one start.  Not part of the tests.
# Run from the package root after installing:
#   Rscript bench/linear_ladder.R [rounds=3] [maxp=200]
# Data: a linear Gaussian network of p nodes (each node's parents drawn
# among the 5 before it in a random order, each with probability 0.3),
# 1000 rows; maxParents 2; the climb starts from the column order.
# Seconds, medians of interleaved rounds, with the allowed families, the
# climb's moves and the BIC the order reached gives.
suppressMessages(library(halvik))
source("bench/common.R")

rounds <- as.integer(arg("rounds", "3"))
maxp <- as.integer(arg("maxp", "200"))

network_data <- function(n, p, seed) {
  set.seed(seed)
  ord <- sample(p)
  x <- matrix(0, n, p)
  for (i in seq_len(p)) {
    v <- ord[i]
    pool <- utils::tail(ord[seq_len(i - 1L)], 5L)
    pa <- pool[stats::runif(length(pool)) < 0.3]
    x[, v] <- stats::rnorm(n)
    if (length(pa))
      x[, v] <- x[, v] + x[, pa, drop = FALSE] %*% stats::runif(length(pa), 0.5, 1.5)
  }
  colnames(x) <- paste0("x", seq_len(p))
  x
}

cat("load:", system("uptime", intern = TRUE), "\n\n")
ns <- asNamespace("halvik")
out <- list()
for (p in c(30L, 100L, 200L)[c(30L, 100L, 200L) <= maxp]) {
  x <- network_data(1000L, p, p)
  cols <- suppressMessages(ns$.hv_columns(as.data.frame(x), "gaussian", NULL, "linear"))
  space <- ns$.hv_climb_space(p, maxParents = 2L)
  cost <- function(ll, slopes) -2 * ll + log(nrow(x)) * slopes
  t_fam <- t_climb <- numeric(rounds)
  for (r in seq_len(rounds)) {
    t_fam[r] <- system.time(fam <- ns$.hv_linear_families(x, cols, space))[["elapsed"]]
    t_climb[r] <- system.time(climbed <- ns$.hv_climb_order(fam, seq_len(p), cost))[["elapsed"]]
  }
  out[[length(out) + 1L]] <- data.frame(
    p = p, families = sum(vapply(fam, function(f) length(f$loglik), 0)),
    scoring = stats::median(t_fam), climb = stats::median(t_climb),
    moves = if (is.null(climbed$moves)) NA else climbed$moves,
    BIC = climbed$cost + log(nrow(x)) * 2 * p)
}
print(do.call(rbind, out), row.names = FALSE, digits = 6)
