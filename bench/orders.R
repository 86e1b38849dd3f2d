# Wall time of an order search on 1, 2, 4 and 8 workers, and what it
# recovers of a known network.  Not part of the tests.  Run from the package
# root after installing:
#   Rscript bench/orders.R            # 1, 2, 4 and 8 PSOCK workers
#   Rscript bench/orders.R 1 4        # chosen worker counts
# Data: 2000 observations of an 8-variable Gaussian mixture network with 3
# hidden categories per variable, columns shuffled.  Every worker runs its
# searches on one thread, so the times compare the spread over workers
# alone.  Other jobs on the machine make the times noisy; the load average
# is printed with them.
suppressMessages(library(halvik))
library(parallel)
source("tests/testthat/helper-orders.R")

args <- commandArgs(trailingOnly = TRUE)
workers <- if (length(args)) as.integer(args) else c(1L, 2L, 4L, 8L)

parents <- list(NULL, 1, 1, 2, c(2, 3), 4, c(5, 6), 3)
truth <- known_network(parents, 3L)
set.seed(1)
x <- hvSimulate(truth, 2000)
x <- x[, sample(ncol(x))]

# Precision and recall of the found set of items against the true one.
recovery <- function(found, true) {
  hit <- sum(found %in% true)
  c(precision = if (length(found)) hit / length(found) else NA, recall = hit / length(true))
}

# The v-structures "a -> c <- b" (a, b not adjacent) of a network: with
# the skeleton they fix its equivalence class, so a network of the true
# class may still differ in the direction of other edges.
vstructures <- function(net) {
  sk <- skeleton_of(net)
  out <- character(0)
  for (v in seq_along(net@parents)) {
    pa <- net@nodes[net@parents[[v]]]
    for (pair in if (length(pa) > 1L) combn(sort(pa), 2L, simplify = FALSE) else list())
      if (!paste(pair, collapse = " - ") %in% sk)
        out <- c(out, sprintf("%s -> %s <- %s", pair[1], net@nodes[v], pair[2]))
  }
  sort(out)
}

run <- function(k) {
  cl <- makePSOCKcluster(k)
  on.exit(stopCluster(cl))
  clusterEvalQ(cl, suppressMessages(library(halvik)))
  set.seed(2)
  t <- system.time(res <- hvOrderSearch(x, numCategories = 3L, maxParents = 2L, cluster = cl,
                                        workerThreads = 1L))[["elapsed"]]
  list(res = res, seconds = t, load = unname(read.table("/proc/loadavg")[1, 1]))
}

rows <- list()
results <- list()
for (k in workers) {
  r <- run(k)
  results[[length(results) + 1L]] <- r$res
  net <- r$res[[summary(r$res)$best]]
  sk <- recovery(skeleton_of(net), skeleton_of(truth))
  ed <- recovery(edges_of(net), edges_of(truth))
  tried <- attr(r$res, "orders")
  rows[[length(rows) + 1L]] <- data.frame(
    workers = k, seconds = r$seconds, load = r$load, orders = nrow(tried),
    rounds = max(tried$round), BIC = min(tried$BIC),
    skeleton_precision = sk[["precision"]], skeleton_recall = sk[["recall"]],
    edge_precision = ed[["precision"]], edge_recall = ed[["recall"]])
  print(rows[[length(rows)]], row.names = FALSE, digits = 4)
}
tab <- do.call(rbind, rows)
tab$speedup <- tab$seconds[1] / tab$seconds
cat("\nOrder search on 2000 x 8 observations, 3 categories (seconds of wall time):\n")
print(tab, row.names = FALSE, digits = 4)
same <- all(vapply(results, identical, logical(1), results[[1]]))
cat(sprintf("\nSame result on every worker count: %s\n", same))
best <- results[[1]]
cat(sprintf("Order settled on: %s\n", paste(attr(best, "order"), collapse = " < ")))
cat(sprintf("True edges:  %s\n", paste(edges_of(truth), collapse = ", ")))
found <- best[[summary(best)$best]]
cat(sprintf("Found edges: %s\n", paste(edges_of(found), collapse = ", ")))
cat(sprintf("Same skeleton and v-structures as the truth (same equivalence class): %s\n",
            identical(skeleton_of(found), skeleton_of(truth)) &&
              identical(vstructures(found), vstructures(truth))))
