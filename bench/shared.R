# What the networks of shared hidden categories cost a linear search and
# what they gain on its training BIC.  Run from the package root:
#   Rscript bench/shared.R [rounds=3] [sets=iris,quakes,crabs,faithful]
# Per data set, hvSearch(mean = "linear", numCategories = 1:4) without them
# (options(halvik.sharedStructures = 0)) and with the default, in
# interleaved rounds: the median seconds of each, the chosen network's BIC,
# its complexity and how many of its nodes share, beside mclust's default
# Mclust.
suppressPackageStartupMessages({
  library(halvik)
  library(mclust)
})
source("bench/common.R")
options(width = 200)
rounds <- as.integer(arg("rounds", "3"))
sets <- strsplit(arg("sets", "iris,quakes,crabs,faithful"), ",")[[1]]
cat("uptime at start:", system("uptime", intern = TRUE), "\n")

numeric_set <- function(name) {
  d <- switch(name, iris = iris[, 1:4], quakes = quakes, crabs = MASS::crabs[, 4:8],
              faithful = faithful)
  as.data.frame(lapply(d, as.double))
}

search_once <- function(d, structures) {
  old <- options(halvik.sharedStructures = structures)
  on.exit(options(old))
  set.seed(1)
  t0 <- proc.time()[["elapsed"]]
  best <- hvBest(suppressWarnings(hvSearch(d, mean = "linear", numCategories = 1:4,
                                           progress = FALSE)))
  list(seconds = proc.time()[["elapsed"]] - t0,
       BIC = -2 * hvFitInfo(best)$loglik + best@complexity * log(nrow(d)),
       complexity = best@complexity, shared = sum(best@shares != 0L))
}

rows <- lapply(sets, function(s) {
  d <- numeric_set(s)
  runs <- list(without = list(), with = list())
  for (r in seq_len(rounds))
    for (k in c("without", "with"))
      runs[[k]][[r]] <- search_once(d, if (k == "without") 0L)
  m <- Mclust(d, verbose = FALSE)
  pick <- function(k, what) vapply(runs[[k]], `[[`, 0, what)
  data.frame(set = s, n = nrow(d),
             seconds_without = median(pick("without", "seconds")),
             seconds_with = median(pick("with", "seconds")),
             BIC_without = pick("without", "BIC")[1], BIC_with = pick("with", "BIC")[1],
             Mclust_BIC = -m$bic,
             complexity_with = pick("with", "complexity")[1],
             Mclust_df = m$df, shared_nodes = pick("with", "shared")[1])
})
print(do.call(rbind, rows), row.names = FALSE, digits = 6)
cat("uptime at end:", system("uptime", intern = TRUE), "\n")
