# Speed of exact EM (hvFit), measured side by side in one run.  Not part of
# the tests.  Run from the package root after installing:
#   Rscript bench/fit.R [rounds=3] [part=1,2,3,4] [threads=N]
# Prints, as tables (medians of interleaved rounds, with the load):
#   1. seconds per hvFit iteration against its junction tree's floor (every
#      cluster state of every observation made once, bench/tree_floor.cpp
#      built here with g++ -O2, times the tree's states and the rows) and
#      against one logLik pass on the same data (10 and 40 nodes, 10^4 and
#      10^5 rows, 10% of the values missing), on one thread and on the
#      session's threads; target: an iteration on one thread at most 2
#      floors;
#   2. the time to fit every network a default search returns (hvSearch's
#      refine: squared extrapolation, each network from the fit of one
#      whose arcs it includes (warm, counted) or from the search's
#      parameters, chains of such fits side by side on the threads)
#      against the search's own time
#      (refine = FALSE, the same seed, so the same networks), on
#      bench/search.R's Gaussian shapes, Poisson counts at 20 x 10^3 with 3
#      categories and 20 x 10^4 with 3 categories and 3 parents; targets:
#      at most 0.5 of the search on the Gaussian shapes, at most 1 on the
#      others (the last: search and fits within 2 searches);
#   3. the same fits with plain EM and with squared extrapolation
#      (accelerate = TRUE), interleaved: seconds, iterations accepted and
#      E-steps per network (medians), and how far apart the two end;
#   4. hvFit per iteration of a network with linear means against one
#      logLik pass on it, beside the same of today's Gaussian network.
suppressMessages(library(halvik))
source("bench/common.R")

rounds <- as.integer(arg("rounds", "3"))
parts <- as.integer(strsplit(arg("part", "1,2,3,4"), ",")[[1]])
threads <- as.integer(arg("threads", as.character(hvThreads())))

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

# ns per cluster state and observation of the tree's floor
tree_floor_ns <- function() {
  bin <- file.path(tempdir(), "tree_floor")
  if (system2("g++", c("-O2", "-o", shQuote(bin), "bench/tree_floor.cpp")) != 0)
    stop("bench/tree_floor.cpp did not build", call. = FALSE)
  out <- system2(bin, c("3000", "5"), stdout = TRUE)
  as.numeric(sub(".*tree_floor_ns_per_state=([0-9.eE+-]+).*", "\\1", out[1]))
}

if (1 %in% parts) {
  shapes <- expand.grid(samples = c(1e4, 1e5), nodes = c(10L, 40L))
  shapes$categories <- 3L
  cases <- lapply(seq_len(nrow(shapes)), function(i) {
    x <- mask(bench_data(shapes$samples[i], shapes$nodes[i], shapes$categories[i]), 0.1)
    list(x = x, net = bench_network(x, shapes$categories[i]))
  })
  states <- vapply(cases, function(cs) halvik:::.hv_exact_plans(list(cs$net), "Gaus")$states, 0)
  ll <- one <- many <- ns <- matrix(NA_real_, nrow(shapes), rounds)
  for (r in seq_len(rounds))
    for (i in seq_len(nrow(shapes))) {
      cs <- cases[[i]]
      ns[i, r] <- tree_floor_ns()
      ll[i, r] <- system.time(logLik(cs$net, cs$x))[["elapsed"]]
      one[i, r] <- with_threads(1L, iteration_seconds(cs$net, cs$x))
      many[i, r] <- with_threads(threads, iteration_seconds(cs$net, cs$x))
    }
  med <- function(m) apply(m, 1, median)
  floor_s <- states * shapes$samples * med(ns) * 1e-9
  tab <- data.frame(nodes = shapes$nodes, samples = shapes$samples, K = shapes$categories,
                    states = states, floor_s = signif(floor_s, 3),
                    iter_1thread_s = signif(med(one), 3),
                    floor_ratio = round(med(one) / floor_s, 2),
                    iter_threads_s = signif(med(many), 3),
                    logLik_s = signif(med(ll), 3),
                    logLik_ratio = round(med(one) / med(ll), 2))
  cat(sprintf("\n1. hvFit iteration against its tree's floor (%.3g ns per state and row) and one logLik pass (10%% missing; %d threads; target floor_ratio <= 2)\n",
              median(ns), threads))
  print(tab, row.names = FALSE)
}

# counts whose means follow bench_data's hidden chain
pois_data <- function(n, p, K, seed = 1L) {
  g <- bench_data(n, p, K, seed)
  x <- matrix(rpois(n * p, lambda = 1 + 3 * pmax(0, pmin(K - 1, round(g / 4)))), n, p)
  colnames(x) <- colnames(g)
  x
}

if (2 %in% parts) {
  shapes <- data.frame(model = c(rep("gaussian", 8L), "poisson", "gaussian"),
                       nodes = c(10L, 20L, 30L, 20L, 20L, 10L, 40L, 60L, 20L, 20L),
                       samples = c(1e3, 1e3, 1e4, 1e4, 1e3, 1e5, 1e3, 1e3, 1e3, 1e4),
                       categories = c(2L, 2L, 2L, 3L, 2L, 2L, 2L, 2L, 3L, 3L),
                       parents = c(2L, 2L, 2L, 2L, 3L, 2L, 2L, 2L, 2L, 3L))
  shapes$target <- c(rep(0.5, 8L), 1, 1)
  data <- lapply(seq_len(nrow(shapes)), function(i) {
    make <- if (shapes$model[i] == "poisson") pois_data else bench_data
    make(shapes$samples[i], shapes$nodes[i], shapes$categories[i])
  })
  search_t <- fit_t <- iters <- nets <- warm <- matrix(NA_real_, nrow(shapes), rounds)
  for (r in seq_len(rounds))
    for (i in seq_len(nrow(shapes))) {
      x <- data[[i]]
      word <- halvik:::.hv_model_word(shapes$model[i])
      # the seed the refine inside hvSearch would see: the search's priors
      # may come from a sample cache drawn from R's generator
      set.seed(i)
      t <- system.time(res <- suppressWarnings(hvSearch(
        x, numCategories = shapes$categories[i], model = shapes$model[i],
        maxParents = shapes$parents[i], progress = FALSE, refine = FALSE)))[["elapsed"]]
      search_t[i, r] <- t
      found <- unclass(res)
      attributes(found) <- NULL
      control <- halvik:::.hv_refine_control(TRUE)
      fit_t[i, r] <- system.time(f <- suppressWarnings(halvik:::.hv_refine(
        found, x, word, control, "bench")))[["elapsed"]]
      nets[i, r] <- length(res)
      iters[i, r] <- sum(vapply(f$nets, function(n) {
        info <- hvFitInfo(n)
        if (is.null(info)) 0L else info$iterations
      }, integer(1)))
      warm[i, r] <- sum(vapply(f$nets, function(n) isTRUE(hvFitInfo(n)$embedded), logical(1)))
    }
  med <- function(m) apply(m, 1, median)
  tab <- data.frame(model = shapes$model, nodes = shapes$nodes, samples = shapes$samples,
                    K = shapes$categories, P = shapes$parents, networks = med(nets),
                    warm = med(warm), fit_iterations = med(iters), search_s = signif(med(search_t), 3),
                    fit_s = signif(med(fit_t), 3), ratio = round(med(fit_t) / med(search_t), 2),
                    target = shapes$target)
  cat(sprintf("\n2. fitting every network of a default search against the search (%d threads)\n",
              hvThreads()))
  print(tab, row.names = FALSE)
}
if (3 %in% parts) {
  shapes <- data.frame(model = c("poisson", "gaussian", "gaussian"), word = c("Pois", "Gaus", "Gaus"),
                       nodes = c(20L, 20L, 20L), samples = c(1e3, 1e3, 1e4),
                       categories = c(3L, 3L, 3L))
  rows <- list()
  for (i in seq_len(nrow(shapes))) {
    sh <- shapes[i, ]
    x <- if (sh$model == "poisson") pois_data(sh$samples, sh$nodes, sh$categories)
         else bench_data(sh$samples, sh$nodes, sh$categories)
    search_t <- numeric(rounds)
    secs <- matrix(NA_real_, 2, rounds)
    for (r in seq_len(rounds)) {
      set.seed(i)
      search_t[r] <- system.time(res <- hvSearch(x, numCategories = sh$categories,
                                                 model = sh$model, progress = FALSE,
                                                 refine = FALSE))[["elapsed"]]
      found <- unclass(res)
      attributes(found) <- NULL
      for (a in c(FALSE, TRUE)) {
        control <- halvik:::.hv_refine_control(TRUE)
        control$accelerate <- a
        secs[a + 1L, r] <- system.time(f <- suppressWarnings(halvik:::.hv_refine(
          found, x, sh$word, control, "bench")))[["elapsed"]]
      }
    }
    # iterations, E-steps and end points, from the routine itself
    samples <- t(x)
    dimnames(samples) <- NULL
    storage.mode(samples) <- "double"
    got <- lapply(c(0, 1), function(a) .Call(halvik:::hvFitC, found, sh$word, samples,
                                               c(1e-8, 1000, 0, a), NULL, NULL))
    it <- lapply(got, function(g) vapply(g, function(r) r$iterations, integer(1)))
    ev <- lapply(got, function(g) vapply(g, function(r) r$evaluations, integer(1)))
    ll <- lapply(got, function(g) vapply(g, function(r) r$loglik, numeric(1)))
    rows[[i]] <- data.frame(model = sh$model, nodes = sh$nodes, samples = sh$samples,
                            K = sh$categories, networks = length(found),
                            search_s = signif(median(search_t), 3),
                            plain_s = signif(median(secs[1, ]), 3),
                            accel_s = signif(median(secs[2, ]), 3),
                            plain_ratio = round(median(secs[1, ]) / median(search_t), 2),
                            accel_ratio = round(median(secs[2, ]) / median(search_t), 2),
                            plain_iter = median(it[[1]]), accel_iter = median(it[[2]]),
                            accel_esteps = median(ev[[2]]),
                            loglik_gain_med = signif(median(ll[[2]] - ll[[1]]), 3),
                            loglik_gain_min = signif(min(ll[[2]] - ll[[1]]), 3))
  }
  cat(sprintf("\n3. fitting every network of a search, plain EM against squared extrapolation (%d threads; ratios to the search's time, target <= 1; tol 1e-8)\n",
              hvThreads()))
  print(do.call(rbind, rows), row.names = FALSE)
}

# Linear means: hvFit of a network whose Gaussian nodes have a mean linear
# in their parents' values within each category (the general path: each
# column's evidence and M-step in R, the junction tree in the module)
# against one logLik pass on the same network and rows, beside the same of
# today's Gaussian network (the module's exact EM); complete rows (a
# missing parent value of a linear mean is not integrated out yet).
if (4 %in% parts) {
  shapes <- data.frame(nodes = c(10L, 20L, 10L), samples = c(1e4, 2e4, 1e5), categories = 3L)
  cases <- lapply(seq_len(nrow(shapes)), function(i) {
    x <- bench_data(shapes$samples[i], shapes$nodes[i], shapes$categories[i])
    net <- bench_network(x, shapes$categories[i])
    cols <- halvik:::.hv_columns(x, mean = "linear")
    list(x = x, net = net, linear = halvik:::.hv_general_from(net, cols, x, x))
  })
  fit_g <- ll_g <- fit_l <- ll_l <- matrix(NA_real_, nrow(shapes), rounds)
  for (r in seq_len(rounds))
    for (i in seq_len(nrow(shapes))) {
      cs <- cases[[i]]
      fit_g[i, r] <- iteration_seconds(cs$net, cs$x)
      ll_g[i, r] <- system.time(logLik(cs$net, cs$x))[["elapsed"]]
      fit_l[i, r] <- iteration_seconds(cs$linear, cs$x)
      ll_l[i, r] <- system.time(logLik(cs$linear, cs$x))[["elapsed"]]
    }
  med <- function(m) apply(m, 1, median)
  tab <- data.frame(nodes = shapes$nodes, samples = shapes$samples, K = shapes$categories,
                    gaussian_iter_s = signif(med(fit_g), 3), gaussian_logLik_s = signif(med(ll_g), 3),
                    gaussian_ratio = round(med(fit_g) / med(ll_g), 2),
                    linear_iter_s = signif(med(fit_l), 3), linear_logLik_s = signif(med(ll_l), 3),
                    linear_ratio = round(med(fit_l) / med(ll_l), 2),
                    linear_over_gaussian = round(med(fit_l) / med(fit_g), 2))
  cat(sprintf("\n4. hvFit iteration of linear means against one logLik pass, beside the Gaussian model (%d threads; medians of %d interleaved rounds)\n",
              hvThreads(), rounds))
  print(tab, row.names = FALSE)
}
cat(sprintf("\nload: %s\n", trimws(system("uptime", intern = TRUE))))
