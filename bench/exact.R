# Time and peak table size of one exact prior computation, by enumerating the
# joint table of a node and its ancestors ("enumerate") against eliminating
# the ancestors one at a time ("eliminate"), on chains, binary trees and
# dense DAGs.  Run: Rscript bench/exact.R   (needs the installed package)
suppressMessages(library(halvik))
options(width = 160)
prior <- function(parents, cats, nodes, eliminate)
  .Call(getNativeSymbolInfo("hv_bench_prior", PACKAGE = "halvik"),
        parents, as.integer(cats), as.integer(nodes), eliminate)

dag <- function(kind, n) {
  lapply(seq_len(n), function(i) {
    if (i == 1L) return(integer(0))
    switch(kind,
           chain = i - 1L,
           tree = i %/% 2L,
           dense = unique(pmax(1L, i - c(1L, 2L, 3L))))
  })
}

# The requested nodes and all their ancestors.
ancestors <- function(parents, nodes) {
  seen <- integer(0)
  todo <- nodes
  while (length(todo)) {
    v <- todo[1L]; todo <- todo[-1L]
    if (v %in% seen) next
    seen <- c(seen, v)
    todo <- c(todo, parents[[v]])
  }
  seen
}

seconds <- function(f) {
  reps <- 1L
  repeat {
    t <- system.time(for (r in seq_len(reps)) f())[["elapsed"]]
    if (t > 0.2 || reps >= 1024L) return(t / reps)
    reps <- reps * 4L
  }
}

rows <- list()
for (kind in c("chain", "tree", "dense")) for (k in 2:3) for (n in c(10L, 20L, 40L, 60L)) {
  parents <- dag(kind, n)
  cats <- rep(k, n)
  target <- c(parents[[n]], n)  # the last node's parent set and the node
  for (what in c("node", "set")) {
    nodes <- if (what == "node") n else target
    new <- prior(parents, cats, nodes, TRUE)
    new_s <- seconds(function() prior(parents, cats, nodes, TRUE))
    # the enumeration's table has one entry per configuration of the pool
    pool_entries <- k^length(ancestors(parents, nodes))
    if (pool_entries <= 2^22) {
      old <- prior(parents, cats, nodes, FALSE)
      old_s <- seconds(function() prior(parents, cats, nodes, FALSE))
      agree <- max(abs(old[-(1:2)] - new[-(1:2)]) / pmax(1e-300, abs(old[-(1:2)])))
      old_mb <- old[2] * 8 / 2^20
    } else {
      old_s <- NA; old_mb <- pool_entries * 8 / 2^20; agree <- NA
    }
    rows[[length(rows) + 1L]] <- data.frame(
      dag = kind, nodes = n, categories = k, prior = what,
      enumerate_s = signif(old_s, 3), enumerate_MB = signif(old_mb, 3),
      eliminate_s = signif(new_s, 3), eliminate_MB = signif(new[2] * 8 / 2^20, 3),
      max_rel_diff = signif(agree, 2))
  }
}
out <- do.call(rbind, rows)
cat("Exact prior: enumeration (NA: table too large to build) against elimination\n")
print(out, row.names = FALSE)
