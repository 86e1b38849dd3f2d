# What the structure climb after the search costs and gains.  Not part of
# the tests.  Run from the package root after installing:
#   Rscript bench/climb.R [rounds=1] [shapes=TRUE] [known=TRUE] [orders=5] [n=4000]
#                         [agree=TRUE]
# Prints, as tables:
#   1. on the chain-shaped data of bench/search.R's shapes (up to 40
#      nodes), seconds of the search alone, of its fits and of the climb
#      (each as the difference of a call with and without it, medians of
#      interleaved rounds), the climb's moves and the BIC it gained;
#   2. on data drawn from known mixture networks of 8, 12 and 20 variables
#      (2 categories, one or two parents each, Gaussian and Poisson),
#      hvSearch given the true order: the fitted BIC of the true
#      structure (hvFit from the truth's parameters), of the search's
#      choice without the climb and with it, the moves and the seconds of
#      search, fits and climb;
#   3. at 8 and 12 variables, hvOrderSearch on `orders` shuffles of the
#      columns: the BIC without and with the climb beside the truth's, and
#      in how many shuffles the result is at most the truth's;
#   4. how the climb's cheap rank of moves (R/climb_rank.R) agrees with
#      full fits: from the chosen network of each known network's search
#      (climb = FALSE), and of a search cut short at 2 EM iterations (whose
#      choice has moves to take), every move fitted fully; the moves, those that
#      lower the BIC, the cheap rank's Spearman correlation with the full
#      fits' BIC, where the best move by full fit stands in the cheap
#      rank, and whether it is among the moves the climb fits briefly.
suppressMessages(library(halvik))
source("bench/common.R")
source("tests/testthat/helper-orders.R")

rounds <- as.integer(arg("rounds", "1"))
shapes <- as.logical(arg("shapes", "TRUE"))
known_nets <- as.logical(arg("known", "TRUE"))
shuffles <- as.integer(arg("orders", "5"))
agree <- as.logical(arg("agree", "TRUE"))
n_rows <- as.integer(arg("n", "4000"))
load_of <- function() paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
cat(sprintf("threads %d, load at start %s\n", hvThreads(), load_of()))

# Seconds of `f()` and its value.
timed <- function(f) {
  t <- system.time(v <- suppressWarnings(f()))[["elapsed"]]
  list(value = v, seconds = t)
}

# The chosen network's BIC of a result.
chosen_bic <- function(res) min(attr(res, "figures")$BIC, na.rm = TRUE)

# The search on `x` three ways (without fits, fitted, fitted and climbed),
# `rounds` interleaved rounds; medians of the seconds of each stage.
stages <- function(x, ...) {
  t <- matrix(NA_real_, rounds, 3L)
  for (r in seq_len(rounds)) {
    a <- timed(function() hvSearch(x, progress = FALSE, refine = FALSE, ...))
    b <- timed(function() hvSearch(x, progress = FALSE, climb = FALSE, ...))
    c <- timed(function() hvSearch(x, progress = FALSE, ...))
    t[r, ] <- c(a$seconds, b$seconds, c$seconds)
  }
  m <- apply(t, 2, stats::median)
  climb <- attr(c$value, "climb")
  data.frame(search_s = m[1], fits_s = m[2] - m[1], climb_s = m[3] - m[2],
             climb_vs_search = (m[3] - m[2]) / m[1], moves = climb$moves,
             fitted = climb$fitted, BIC_before = chosen_bic(b$value),
             BIC_after = chosen_bic(c$value),
             gained = chosen_bic(b$value) - chosen_bic(c$value))
}

if (shapes) {
  rows <- data.frame(nodes = c(10L, 20L, 30L, 20L, 20L, 40L),
                     samples = c(1e3, 1e3, 1e4, 1e4, 1e3, 1e3),
                     categories = c(2L, 2L, 2L, 3L, 2L, 2L),
                     parents = c(2L, 2L, 2L, 2L, 3L, 2L))
  out <- do.call(rbind, lapply(seq_len(nrow(rows)), function(i) {
    x <- bench_data(rows$samples[i], rows$nodes[i], rows$categories[i])
    cbind(rows[i, ], stages(x, numCategories = rows$categories[i],
                            maxParents = rows$parents[i]))
  }))
  cat("\n1. The chain-shaped data of bench/search.R (Gaussian), load", load_of(), "\n")
  print(out, row.names = FALSE, digits = 4)
}

# A known network of `p` variables for `model`: node v in 2..p has one or
# two parents among the nodes before it (random_parents), 2 categories
# whose table follows its parents' categories with probability 0.8, and
# means 0 and 2.5 (Gaussian, unit variance) or 3 and 7 (Poisson).
truth_of <- function(p, model) {
  means <- if (model == "Pois") c(3, 7) else c(0, 2.5)
  net <- known_network(random_parents(p, 100L + p), 2L, model = model, strength = 0.8,
                       means = means)
  net@complexity <- as.integer(halvik:::.hv_df(net, model))
  net
}

truth_bic <- function(truth, x) {
  fit <- suppressWarnings(hvFit(truth, x))
  -2 * hvFitInfo(fit)$loglik + fit@complexity * log(nrow(x))
}

known <- expand.grid(p = c(8L, 12L, 20L), model = c("Gaus", "Pois"), stringsAsFactors = FALSE)
if (!known_nets)
  quit(save = "no")
ns <- asNamespace("halvik")
data_of <- list()
out <- do.call(rbind, lapply(seq_len(nrow(known)), function(i) {
  truth <- truth_of(known$p[i], known$model[i])
  set.seed(known$p[i])
  x <- hvSimulate(truth, n_rows)
  data_of[[i]] <<- list(x = x, truth = truth)
  name <- if (known$model[i] == "Pois") "poisson" else "gaussian"
  s <- stages(x, model = name)
  data.frame(known[i, ], truth_BIC = truth_bic(truth, x), s[c("BIC_before", "BIC_after")],
             at_most_truth = s$BIC_after <= truth_bic(truth, x) + 1e-6,
             s[c("moves", "search_s", "fits_s", "climb_s", "climb_vs_search")])
}))
cat(sprintf("\n2. hvSearch with the true order on %d rows drawn from known networks, load %s\n",
            n_rows, load_of()))
print(out, row.names = FALSE, digits = 7)

if (shuffles > 0L) {
  res <- do.call(rbind, lapply(which(known$p %in% c(8L, 12L)), function(i) {
    x <- data_of[[i]]$x
    tb <- truth_bic(data_of[[i]]$truth, x)
    name <- if (known$model[i] == "Pois") "poisson" else "gaussian"
    do.call(rbind, lapply(seq_len(shuffles), function(s) {
      set.seed(s)
      xs <- x[, sample(ncol(x))]
      # the same search both times, the climb aside
      set.seed(100 + s)
      a <- timed(function() hvOrderSearch(xs, model = name, climb = FALSE))
      set.seed(100 + s)
      b <- timed(function() hvOrderSearch(xs, model = name))
      data.frame(known[i, ], shuffle = s, truth_BIC = tb, BIC_before = chosen_bic(a$value),
                 BIC_after = chosen_bic(b$value), at_most_truth = chosen_bic(b$value) <= tb + 1e-6,
                 moves = attr(b$value, "climb")$moves, order_search_s = a$seconds,
                 climb_s = b$seconds - a$seconds)
    }))
  }))
  cat(sprintf("\n3. hvOrderSearch on %d shuffles of the columns, load %s\n", shuffles, load_of()))
  print(res, row.names = FALSE, digits = 7)
  print(stats::aggregate(at_most_truth ~ p + model, res, sum))
}

if (agree) {
  cases <- expand.grid(i = seq_len(nrow(known)), emIterations = c(NA, 2L))
  res <- do.call(rbind, lapply(seq_len(nrow(cases)), function(j) {
    i <- cases$i[j]
    x <- data_of[[i]]$x
    name <- if (known$model[i] == "Pois") "poisson" else "gaussian"
    word <- known$model[i]
    em <- if (is.na(cases$emIterations[j])) NULL else cases$emIterations[j]
    chosen <- hvBest(suppressWarnings(hvSearch(x, model = name, progress = FALSE, climb = FALSE,
                                               emIterations = em)))
    current <- ns$.hv_em_fitted(chosen)
    samples <- t(x[, chosen@nodes])
    dimnames(samples) <- NULL
    space <- ns$.hv_order_space(match(colnames(x), chosen@nodes), NULL, NULL, 2L)
    structures <- lapply(ns$.hv_climb_moves(current$parents, space), `[[`, "parents")
    cost <- ns$.hv_climb_cost("BIC", nrow(x))
    now <- cost(current$loglik, current$complexity)
    fitter <- ns$.hv_em_fitter(samples, word, ns$.hv_refine_control(TRUE))
    t_rank <- system.time(cheap <- fitter$rank(structures, current))[["elapsed"]]
    short <- ns$.hv_climb_shortlist(current, structures, fitter, space, cost, 4L)
    full <- suppressWarnings(fitter$fit(structures, list(current), quick = FALSE))
    got <- vapply(full, function(f) if (is.null(f)) Inf else cost(f$loglik, f$complexity), 0)
    rank <- rank(vapply(cheap, function(r) cost(r$loglik, r$complexity), 0), ties.method = "first")
    best <- which.min(got)
    data.frame(known[i, ], search_em = if (is.null(em)) "default" else em,
               moves = length(structures), improving = sum(got < now - 1e-7 * abs(now)),
               spearman = stats::cor(rank, got, method = "spearman"),
               best_gain = now - got[best], best_cheap_rank = rank[best],
               best_shortlisted = best %in% short, shortlist = length(short), rank_s = t_rank)
  }))
  cat(sprintf("\n4. The cheap rank against full fits of every move from the search's choice, load %s\n",
              load_of()))
  print(res, row.names = FALSE, digits = 4)
}
