# Speed of exact EM (hvFit), measured side by side in one run.  Not part of
# the tests.  Run from the package root after installing:
#   Rscript bench/fit.R [rounds=3] [part=1,2] [threads=N]
# Prints, as tables (medians of interleaved rounds, with the load):
#   1. seconds per hvFit iteration against one logLik pass on the same data
#      (10 and 40 nodes, 10^4 and 10^5 rows, 10% of the values missing),
#      on one thread and on the session's threads (logLik runs on one);
#      target: an iteration at most 1.5 logLik passes;
#   2. the time to fit every network a search returns (hvSearch's refine,
#      warm starts from the search's parameters, the networks side by side
#      on the threads) against the search's own time (refine = FALSE), on
#      bench/search.R's shapes, and beside it the same fits one network per
#      call; target: at most the search's time.
suppressMessages(library(halvik))

args <- commandArgs(trailingOnly = TRUE)
arg <- function(name, default) {
  hit <- grep(paste0("^", name, "="), args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[1]) else default
}
rounds <- as.integer(arg("rounds", "3"))
parts <- as.integer(strsplit(arg("part", "1,2"), ",")[[1]])
threads <- as.integer(arg("threads", as.character(hvThreads())))

# Observations whose hidden categories follow a chain: each variable's
# category is the one before it in 80% of the samples (bench/search.R's).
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

# A network over the columns of `x` in which every node has the two before
# it as parents, with random tables and means spread over the data.
bench_network <- function(x, K, seed = 2L) {
  set.seed(seed)
  p <- ncol(x)
  parents <- lapply(seq_len(p), function(v) if (v > 1) seq(max(1, v - 2), v - 1))
  table_of <- function(depth) {
    if (depth == 0) {
      w <- runif(K, 0.5, 1)
      return(w / sum(w))
    }
    lapply(seq_len(K), function(i) table_of(depth - 1))
  }
  new("hvNetwork", objectName = "hvNetwork", model = "Gaus", numnodes = p,
      nodes = colnames(x), maxParents = 2L, parents = parents, maxCategories = K,
      categories = rep(list(paste0("C", seq_len(K))), p),
      probabilities = lapply(parents, function(pa) table_of(length(pa))),
      complexity = 0L, likelihood = 0,
      betas = rep(list(seq(0, 4 * (K - 1), length.out = K) + 0.3), p), sigmas = rep(1.5, p))
}

mask <- function(x, share, seed = 3L) {
  set.seed(seed)
  x[matrix(runif(length(x)) < share, nrow(x))] <- NA
  x
}

with_threads <- function(n, expr) {
  old <- hvThreads(n)
  on.exit(hvThreads(old))
  expr
}

# Seconds per iteration: the difference between fits of `many` and `few`
# iterations (tol = 0), so that the set-up drops out.
iteration_seconds <- function(net, x, few = 2L, many = 12L) {
  run <- function(k) system.time(suppressWarnings(hvFit(net, x, tol = 0, maxIter = k)))[["elapsed"]]
  (run(many) - run(few)) / (many - few)
}

cat(sprintf("load: %s\n", trimws(system("uptime", intern = TRUE))))

if (1 %in% parts) {
  shapes <- expand.grid(samples = c(1e4, 1e5), nodes = c(10L, 40L))
  shapes$categories <- 3L
  cases <- lapply(seq_len(nrow(shapes)), function(i) {
    x <- mask(bench_data(shapes$samples[i], shapes$nodes[i], shapes$categories[i]), 0.1)
    list(x = x, net = bench_network(x, shapes$categories[i]))
  })
  ll <- one <- many <- matrix(NA_real_, nrow(shapes), rounds)
  for (r in seq_len(rounds))
    for (i in seq_len(nrow(shapes))) {
      cs <- cases[[i]]
      ll[i, r] <- system.time(logLik(cs$net, cs$x))[["elapsed"]]
      one[i, r] <- with_threads(1L, iteration_seconds(cs$net, cs$x))
      many[i, r] <- with_threads(threads, iteration_seconds(cs$net, cs$x))
    }
  med <- function(m) apply(m, 1, median)
  tab <- data.frame(nodes = shapes$nodes, samples = shapes$samples, K = shapes$categories,
                    logLik_s = signif(med(ll), 3), iter_1thread_s = signif(med(one), 3),
                    ratio_1thread = round(med(one) / med(ll), 2),
                    iter_threads_s = signif(med(many), 3),
                    ratio_threads = round(med(many) / med(ll), 2))
  cat(sprintf("\n1. hvFit iteration against one logLik pass (10%% missing; %d threads; target ratio <= 1.5)\n",
              threads))
  print(tab, row.names = FALSE)
}

if (2 %in% parts) {
  shapes <- data.frame(nodes = c(10L, 20L, 30L, 20L, 20L, 10L, 40L, 60L),
                       samples = c(1e3, 1e3, 1e4, 1e4, 1e3, 1e5, 1e3, 1e3),
                       categories = c(2L, 2L, 2L, 3L, 2L, 2L, 2L, 2L),
                       parents = c(2L, 2L, 2L, 2L, 3L, 2L, 2L, 2L))
  data <- lapply(seq_len(nrow(shapes)), function(i)
    bench_data(shapes$samples[i], shapes$nodes[i], shapes$categories[i]))
  search_t <- fit_t <- alone_t <- iters <- nets <- matrix(NA_real_, nrow(shapes), rounds)
  for (r in seq_len(rounds))
    for (i in seq_len(nrow(shapes))) {
      x <- data[[i]]
      t <- system.time(res <- hvSearch(x, numCategories = shapes$categories[i],
                                       maxParents = shapes$parents[i], progress = FALSE,
                                       refine = FALSE))[["elapsed"]]
      search_t[i, r] <- t
      found <- unclass(res)
      attributes(found) <- NULL
      control <- halvik:::.hv_refine_control(TRUE)
      fit_t[i, r] <- system.time(f <- suppressWarnings(halvik:::.hv_refine(
        found, x, "Gaus", control, "bench")))[["elapsed"]]
      # the same fits one network per call (each on all threads by itself)
      alone_t[i, r] <- system.time(suppressWarnings(lapply(found, function(net)
        halvik:::.hv_refine(list(net), x, "Gaus", control, "bench"))))[["elapsed"]]
      nets[i, r] <- length(res)
      iters[i, r] <- sum(vapply(f$nets, function(n) hvFitInfo(n)$iterations, integer(1)))
    }
  med <- function(m) apply(m, 1, median)
  tab <- data.frame(nodes = shapes$nodes, samples = shapes$samples, K = shapes$categories,
                    P = shapes$parents, networks = med(nets), fit_iterations = med(iters),
                    search_s = signif(med(search_t), 3), fit_s = signif(med(fit_t), 3),
                    ratio = round(med(fit_t) / med(search_t), 2),
                    one_by_one_s = signif(med(alone_t), 3))
  cat(sprintf("\n2. fitting every network of a search against the search (%d threads; target ratio <= 1)\n",
              hvThreads()))
  print(tab, row.names = FALSE)
}
cat(sprintf("\nload: %s\n", trimws(system("uptime", intern = TRUE))))
