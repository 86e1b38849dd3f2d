# The order search on data drawn from known mixture networks (3 hidden
# categories, Gaussian), columns shuffled: what it recovers and how long it
# takes on 1 and on 4 workers.  Not part of the tests.  Run from the
# package root after installing:
#   Rscript bench/orders.R                 # 8, 12 and 20 nodes, 5 shuffles
#   Rscript bench/orders.R 8,12 3          # chosen sizes, number of shuffles
#   Rscript bench/orders.R 8,12 3 floor=PATH/floor.cpp
# For every shuffle: the structural Hamming distance of the chosen
# network's equivalence class to the true one, its BIC minus the BIC of the
# search at the true order (both fit the networks they return; negative is
# better, and differences within the fits' tolerance, 1e-8 of the BIC, are
# rounding: `as_good` says whether it is at most that), the full searches run, and
# the seconds on 1 worker (this session, one thread) and on 4 PSOCK workers
# (one thread each), run one after the other.  Every search has the same
# seed on both, so their results must be identical.  The machine may be
# shared: the load average is printed with the medians, and the times are
# also given against one fixed-order search at the true order and against
# the arithmetic floor of one EM iteration (floor.cpp of the shared
# benchmarks).
suppressMessages(library(halvik))
options(width = 200)
library(parallel)
source("tests/testthat/helper-orders.R")

argv <- commandArgs(trailingOnly = TRUE)
named <- grepl("=", argv)
opts <- sub("^[^=]*=", "", argv[named])
names(opts) <- sub("=.*$", "", argv[named])
argv <- argv[!named]
sizes <- if (length(argv) >= 1L) as.integer(strsplit(argv[1], ",")[[1]]) else c(8L, 12L, 20L)
shuffles <- if (length(argv) >= 2L) as.integer(argv[2]) else 5L
rows_of <- c(`8` = 2000L, `12` = 3000L, `20` = 5000L)

floor_src <- if (!is.na(opts["floor"])) opts[["floor"]] else "/work/shared/bench/floor.cpp"
floor_bin <- file.path(tempdir(), "floor")
have_floor <- file.exists(floor_src) &&
  system2("g++", c("-O2", "-o", shQuote(floor_bin), shQuote(floor_src))) == 0
floor_seconds <- function(N, n, K, P) {
  if (!have_floor)
    return(NA_real_)
  out <- system2(floor_bin, c(N, n, K, P, 1), stdout = TRUE)
  as.numeric(sub(".*floor_seconds_per_iteration=([0-9.eE+-]+).*", "\\1",
                 grep("floor_seconds_per_iteration", out, value = TRUE)))
}

load_now <- function() unname(read.table("/proc/loadavg")[1, 1])
bics_of <- function(res) vapply(res, function(net) BIC(logLik(net, attr(res, "data"))),
                                numeric(1))
bic_of <- function(res) min(bics_of(res))

cl <- makePSOCKcluster(4L)
on.exit(stopCluster(cl))
hvThreads(1L)
runs <- list()
cases <- list()
for (p in sizes) {
  n <- if (!is.na(rows_of[as.character(p)])) rows_of[[as.character(p)]] else 250L * p
  parents <- if (p == 8L) list(NULL, 1, 1, 2, c(2, 3), 4, c(5, 6), 3) else random_parents(p, p)
  truth <- known_network(parents, 3L)
  set.seed(p)
  x <- hvSimulate(truth, n)
  truth_class <- class_of(truth)
  t_true <- system.time(at_true <- hvSearch(x, numCategories = 3L, maxParents = 2L,
                                            criterion = "BIC", progress = FALSE))[["elapsed"]]
  true_bic <- bic_of(at_true)
  true_net <- at_true[[summary(at_true)$best]]
  cases[[length(cases) + 1L]] <- data.frame(
    nodes = p, rows = n, true_order_distance = class_distance(class_of(true_net), truth_class),
    true_order_seconds = t_true, floor_iteration = floor_seconds(p, n, 3L, 2L))
  for (s in seq_len(shuffles)) {
    set.seed(1000L + s)
    xs <- x[, sample(p)]
    res <- list()
    secs <- c()
    loads <- c()
    for (w in c(1L, 4L)) {
      set.seed(s)
      secs[as.character(w)] <- system.time(
        res[[as.character(w)]] <- hvOrderSearch(xs, numCategories = 3L, maxParents = 2L,
                                                cluster = if (w > 1L) cl))[["elapsed"]]
      loads[as.character(w)] <- load_now()
    }
    r <- res[["1"]]
    found <- r[[summary(r)$best]]
    runs[[length(runs) + 1L]] <- data.frame(
      nodes = p, shuffle = s, distance = class_distance(class_of(found), truth_class),
      dBIC = bic_of(r) - true_bic, as_good = bic_of(r) - true_bic <= 1e-8 * abs(true_bic),
      searches = nrow(attr(r, "orders")),
      rounds = max(attr(r, "orders")$round), sec_1 = secs[["1"]], sec_4 = secs[["4"]],
      load = mean(loads), same = identical(res[["1"]], res[["4"]]))
    print(runs[[length(runs)]], row.names = FALSE, digits = 4)
  }
}
tab <- do.call(rbind, runs)
cat("\nEvery shuffle (dBIC: BIC minus the BIC at the true order; distance: to the true class):\n")
print(tab, row.names = FALSE, digits = 4)
info <- do.call(rbind, cases)
med <- do.call(rbind, lapply(split(tab, tab$nodes), function(t) data.frame(
  nodes = t$nodes[1], worst_dBIC = max(t$dBIC), all_as_good = all(t$as_good),
  worst_distance = max(t$distance),
  median_searches = stats::median(t$searches), median_sec_1 = stats::median(t$sec_1),
  median_sec_4 = stats::median(t$sec_4), median_load = stats::median(t$load),
  all_same = all(t$same))))
med <- merge(info, med, by = "nodes")
med$sec_4_per_true_search <- med$median_sec_4 / med$true_order_seconds
med$sec_4_per_floor_iteration <- med$median_sec_4 / med$floor_iteration
cat(sprintf("\nMedians over %d shuffles (load now: %s):\n", shuffles,
            paste(read.table("/proc/loadavg")[1, 1:3], collapse = " ")))
print(med, row.names = FALSE, digits = 4)
