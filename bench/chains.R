# Seconds of prediction, refitting and node log-likelihoods on chains of
# binary nodes, and of reading and checking a network object.  Not part of
# the tests.  Run from the package root after installing:
#   Rscript bench/chains.R
# A chain of more than 128 binary nodes is a large network: prediction and
# refitting draw a new sample cache of 4000 simulated samples over every
# node before each node, so their cost grows with the square of the node
# count; the node log-likelihoods draw one cache and stay linear.
suppressMessages(library(halvik))

chain <- function(n) {
  new("hvNetwork", numnodes = as.integer(n), nodes = paste0("X", seq_len(n)), maxParents = 1L,
      parents = c(list(NULL), as.list(seq_len(n - 1))), maxCategories = 2L,
      categories = rep(list(c("C1", "C2")), n),
      probabilities = c(list(c(0.5, 0.5)), rep(list(list(c(0.8, 0.2), c(0.3, 0.7))), n - 1)),
      betas = rep(list(c(0, 5)), n), sigmas = rep(1, n))
}

seconds <- function(expr) system.time(expr)[["elapsed"]]

rows <- lapply(c(100, 150, 200, 300, 400), function(n) {
  net <- chain(n)
  set.seed(1)
  x <- hvSimulate(net, 20)
  gaps <- x
  gaps[2, 5] <- NA
  data.frame(nodes = n, predict = seconds(hvPredict(net, gaps)),
             refit = seconds(hvRefit(net, x)), nodeLoglik = seconds(hvNodeLoglik(net, x)),
             ancestors = seconds(hvAncestors(net, paste0("X", n))))
})
cat("Chains of binary nodes, 20 observations (seconds)\n")
print(do.call(rbind, rows), row.names = FALSE, digits = 3)
