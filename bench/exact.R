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

# One search of two EM iterations (the minimum) on data drawn from each DAG,
# in a fresh R process so that its peak resident memory can be read; the
# enumeration only where its tables fit.  Pass --no-em to skip this part.
em_child <- function(kind, n, k, enumerate) {
  code <- sprintf('
    suppressMessages(library(halvik))
    invisible(.Call(getNativeSymbolInfo("hv_bench_use_enumeration", PACKAGE = "halvik"), %s))
    set.seed(1)
    kind <- "%s"; p <- %d; k <- %d; n <- 300
    par <- lapply(seq_len(p), function(i) if (i == 1) integer(0) else switch(kind,
      chain = i - 1L, tree = i %%/%% 2L, dense = unique(pmax(1L, i - 1:2))))
    s <- matrix(0L, n, p)
    for (j in seq_len(p)) {
      base <- if (length(par[[j]])) rowSums(s[, par[[j]], drop = FALSE]) %%%% k else sample.int(k, n, TRUE) - 1L
      flip <- runif(n) < 0.1
      s[, j] <- ifelse(flip, sample.int(k, n, TRUE) - 1L, base)
    }
    x <- s * 4 + matrix(rnorm(n * p), n, p)
    t <- system.time(hvSearch(x, numCategories = k, maxParents = 2L, emIterations = 2L, stopDelta = 0))[["elapsed"]]
    hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\\\1", grep("VmHWM", readLines("/proc/self/status"), value = TRUE)))
    cat(t / 2, hwm / 1024, "\\n")', if (enumerate) "TRUE" else "FALSE", kind, n, k)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

if (!"--no-em" %in% commandArgs(TRUE)) {
  rows <- list()
  for (kind in c("chain", "tree", "dense")) for (k in 2:3) for (n in c(10L, 20L, 40L, 60L)) {
    new <- em_child(kind, n, k, FALSE)
    # The search's own networks may chain every node, so the enumeration
    # fits only where the table over all nodes is small.
    fits <- k^n <= 2^20
    old <- if (fits) em_child(kind, n, k, TRUE) else c(NA, NA)
    rows[[length(rows) + 1L]] <- data.frame(
      dag = kind, nodes = n, categories = k,
      enumerate_s_per_iter = signif(old[1], 3), enumerate_peak_MB = signif(old[2], 3),
      eliminate_s_per_iter = signif(new[1], 3), eliminate_peak_MB = signif(new[2], 3))
  }
  cat("\nEM iteration (300 samples, at most 2 parents): enumeration (NA: does not fit) against elimination\n")
  print(do.call(rbind, rows), row.names = FALSE)
}
