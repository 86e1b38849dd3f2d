# Seconds and peak memory of exact inference given the observations
# (logLik, predict) against one EM iteration of the search on the same data.
# Not part of the tests.  Run from the package root after installing:
#   Rscript bench/inference.R          # 10, 20, 40 variables; 10^4 and 10^5 rows
#   Rscript bench/inference.R quick    # 10 and 20 variables, 10^4 rows
#   Rscript bench/inference.R star     # the star against the chain only
# Peak memory counts R's vectors (the transposed data, the result) and the
# module's junction tree tables.
suppressMessages(library(halvik))
source("bench/common.R")

args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
star_only <- "star" %in% args

# A network of 2 categories per node over `size` nodes: a root with every
# other node its child (a star, the shape of a latent class model), or a
# chain.
shaped_network <- function(size, star) {
  set.seed(size)
  parents <- c(list(NULL), lapply(seq_len(size - 1L), function(v) if (star) 1L else v))
  table_of <- function(pa) {
    draw <- function() { q <- runif(2) + 0.2; q / sum(q) }
    if (is.null(pa)) draw() else list(draw(), draw())
  }
  new("hvNetwork", numnodes = size, nodes = paste0("X", seq_len(size)), maxParents = 1L,
      parents = parents, maxCategories = 2L, categories = rep(list(c("C1", "C2")), size),
      probabilities = lapply(parents, table_of), complexity = 0L, likelihood = 0,
      betas = rep(list(c(0, 3)), size), sigmas = rep(1, size), model = "Gaus")
}

# Seconds of logLik plus hvPosterior on 2000 rows, stars of 50, 200 and 400
# children against chains of as many nodes: the distribute step at a
# cluster of many children must stay linear in them.  Medians of 5
# interleaved rounds.
star_table <- function(sizes = c(50L, 200L, 400L), n = 2000L, rounds = 5L) {
  cases <- expand.grid(shape = c("star", "chain"), children = sizes, stringsAsFactors = FALSE)
  nets <- Map(function(shape, c) shaped_network(c + 1L, shape == "star"),
              cases$shape, cases$children)
  data <- lapply(nets, function(net) {
    set.seed(1)
    x <- matrix(rnorm(n * net@numnodes, 1.5, 2), n)
    colnames(x) <- net@nodes
    x
  })
  times <- matrix(NA_real_, rounds, nrow(cases))
  for (r in seq_len(rounds))
    for (k in seq_len(nrow(cases)))
      times[r, k] <- system.time({
        logLik(nets[[k]], data[[k]])
        hvPosterior(nets[[k]], data[[k]])
      })[["elapsed"]]
  cases$seconds <- apply(times, 2, stats::median)
  out <- reshape(cases, idvar = "children", timevar = "shape", direction = "wide")
  out$star_per_chain <- out$seconds.star / out$seconds.chain
  cat(sprintf("\nlogLik + hvPosterior, %d rows, %d threads, median of %d interleaved rounds (load:%s):\n",
              n, hvThreads(), rounds, sub(".*load average:", "", system("uptime", intern = TRUE))))
  print(out, row.names = FALSE, digits = 3)
}
if (star_only) {
  star_table()
  quit(save = "no")
}

# Observations from a Gaussian mixture network in which every variable's
# hidden category follows those of the two variables before it (K
# categories each), with unit noise around category means 4 apart.
two_parent_data <- function(n, p, K, seed = 1L) {
  set.seed(seed)
  cats <- matrix(0L, n, p)
  cats[, 1] <- sample(K, n, replace = TRUE) - 1L
  cats[, 2] <- ifelse(runif(n) < 0.8, cats[, 1], sample(K, n, replace = TRUE) - 1L)
  for (v in seq_len(p)[-(1:2)]) {
    lead <- ifelse(runif(n) < 0.5, cats[, v - 1], cats[, v - 2])
    cats[, v] <- ifelse(runif(n) < 0.8, lead, sample(K, n, replace = TRUE) - 1L)
  }
  x <- cats * 4 + matrix(rnorm(n * p), n, p)
  colnames(x) <- paste0("X", seq_len(p))
  x
}

# Seconds and peak memory (MB) of `expr`: the peak of R's heap above what
# it held before, plus the module's own tables (`module` bytes, which live
# for the whole call).
measure <- function(expr, module) {
  before <- sum(gc(reset = TRUE)[, 2])
  t <- system.time(expr)[["elapsed"]]
  c(seconds = t, peak_mb = sum(gc()[, 6]) - before + module / 2^20)
}

# One search (two EM iterations, so that the per-iteration time is not the
# first iteration alone); returns the network of the best score and the
# seconds per iteration.  The search alone is timed: no refit, and the
# observed pass of its result left out.
search_network <- function(x, K) {
  real <- without_observed_pass()
  on.exit(set_observed_pass(real))
  t <- system.time(out <- capture.output(
    res <- hvSearch(x, numCategories = K, maxParents = 2L, emIterations = 2L, stopDelta = 0,
                    echo = TRUE, refine = FALSE)))[["elapsed"]]
  iterations <- length(grep("^EM Iteration", out))
  n <- nrow(x)
  score <- vapply(res, function(net) net@likelihood - net@complexity * log(n) / 2, numeric(1))
  list(net = res[[which.max(score)]], per_iteration = t / iterations)
}

# Width of the network's junction tree (its largest cluster, less one) and
# the bytes of its tables.
plan_of <- function(net, x) {
  .Call(halvik:::hvInferenceC, net, net@model, t(unname(x[1, , drop = FALSE])), "plan")
}

grid <- if (quick) {
  expand.grid(K = 2:3, p = c(10L, 20L), n = 1e4)
} else {
  expand.grid(K = 2:3, p = c(10L, 20L, 40L), n = c(1e4, 1e5))
}

rows <- vector("list", nrow(grid))
for (i in seq_len(nrow(grid))) {
  g <- grid[i, ]
  x <- two_parent_data(g$n, g$p, g$K)
  found <- search_network(x, g$K)
  masked <- x
  set.seed(2)
  masked[matrix(runif(length(x)) < 0.1, nrow(x))] <- NA
  plan <- plan_of(found$net, x)
  ll <- measure(logLik(found$net, masked), plan[3])
  pr <- measure(predict(found$net, masked), plan[3])
  rows[[i]] <- data.frame(
    rows = as.integer(g$n), variables = g$p, categories = g$K,
    width = as.integer(plan[1]), em_iteration_s = found$per_iteration,
    logLik_s = ll[["seconds"]], logLik_mb = ll[["peak_mb"]],
    predict_s = pr[["seconds"]], predict_mb = pr[["peak_mb"]],
    predict_per_em = pr[["seconds"]] / found$per_iteration)
  print(rows[[i]], row.names = FALSE, digits = 3)
}
cat(sprintf("\nExact inference (10%% of the values missing, one thread) against one EM iteration (%d search threads):\n",
            hvThreads()))
print(do.call(rbind, rows), row.names = FALSE, digits = 3)

# Imputation on iris: 30 of the 600 values of iris[, 1:4] masked, cells
# drawn uniformly with set.seed(seed); the network is the one chosen (by BIC) by
# hvSearch with its defaults (2 categories, 2 parents) on the masked data.
# RMSE per variable over the masked cells, exact posterior means
# against hvPredict (parents only).
impute_iris <- function(seed) {
  x <- as.matrix(iris[, 1:4])
  set.seed(seed)
  masked <- x
  masked[sample(length(x), 30)] <- NA
  res <- suppressWarnings(hvSearch(masked))
  net <- res[[summary(res)$best]]
  miss <- is.na(masked)
  rmse <- function(filled) sqrt(tapply((filled[miss] - x[miss])^2, col(x)[miss], mean))
  out <- rbind(exact = rmse(predict(net, masked)), parents = rmse(hvPredict(net, masked)))
  colnames(out) <- colnames(x)[as.integer(colnames(out))]
  out
}
star_table()

cat("\nRMSE of imputation on iris, seed 1:\n")
print(impute_iris(1L), digits = 3)
cat("\nMean RMSE over seeds 1 to 10:\n")
print(Reduce(`+`, lapply(1:10, impute_iris)) / 10, digits = 3)
