# What the benches share.  Each is run from the package root and sources
# this file after loading halvik.

# The value of `name=VALUE` among the script's arguments, or `default`.
arg <- function(name, default) {
  args <- commandArgs(trailingOnly = TRUE)
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[1]) else default
}

# Observations whose hidden categories follow a chain: each variable's
# category is the one before it in 80% of the samples; unit noise around
# category means 4 apart.
bench_data <- function(n, p, K, seed = 1L) {
  set.seed(seed)
  cats <- matrix(0L, n, p)
  cats[, 1] <- sample.int(K, n, replace = TRUE) - 1L
  for (v in seq_len(p)[-1])
    cats[, v] <- ifelse(runif(n) < 0.8, cats[, v - 1], sample.int(K, n, replace = TRUE) - 1L)
  x <- cats * 4 + matrix(rnorm(n * p), n, p)
  colnames(x) <- paste0("X", seq_len(p))
  x
}

# Leaves out the observed pass a search result keeps for its print (each
# network's observed-data log-likelihood by exact inference over its hidden
# states, whose cost grows with the networks' tree width, not with an EM
# iteration), so that what is timed is the search itself.
without_observed_pass <- function() {
  set_observed_pass(function(nets, ...) rep(NA_real_, length(nets)))
}

# Puts `f` in the place of the observed pass; returns the one it replaces.
set_observed_pass <- function(f) {
  ns <- asNamespace("halvik")
  old <- get(".hv_observed_logliks", ns)
  unlockBinding(".hv_observed_logliks", ns)
  assign(".hv_observed_logliks", f, envir = ns)
  lockBinding(".hv_observed_logliks", ns)
  invisible(old)
}

# Megabytes of kernels a parent search of n x p data with K categories
# holds for a whole iteration: every node's (K x n values each) as far as
# they fit in the data's size, 64 MiB at least (the search's budget); the
# other nodes' are made again where a set reads them.  `all` asks for every
# node's, as held with the budget lifted.
held_kernels_MB <- function(n, p, K, all = FALSE, threads = 1L, maxParents = 2L) {
  node <- K * n * 8 / 2^20
  if (all) return(p * node)
  budget <- max(n * p * 8 / 2^20, 64)
  # the other threads' scratch posteriors (search/emsearch_reference.h)
  M <- K^(min(maxParents, p - 1) + 1)
  scratch <- (2 * max(8 * M, 65536) + 256 + n * K + 2 * K + (maxParents + 1) * K * 256) * 8 / 2^20
  scoring <- min(threads, 1 + floor(1.5 * budget / scratch))
  room <- min(budget, max(0, 1.5 * budget - (scoring - 1) * scratch))
  min(p, room %/% node) * node
}
