# Cross-validated figures of the networks whose columns carry models of
# their own, against mclust's default Mclust and bnlearn's linear Gaussian
# network (hc + bn.fit).  Run from the package root:
#   Rscript bench/columns.R [sets=iris,quakes,crabs,faithful] [folds=5]
# Prints, per data set, the mean held-out log-likelihood per row of each
# model (folds from set.seed(1)), and the share of iris's held-out rows
# whose masked Species the mixed network predicts.
suppressPackageStartupMessages({
  library(halvik)
  library(mclust)
  library(bnlearn)
})
source("bench/common.R")
sets <- strsplit(arg("sets", "iris,quakes,crabs,faithful"), ",")[[1]]
K <- as.integer(arg("folds", "5"))
data_of <- function(name) as.data.frame(lapply(switch(name,
  iris = iris[, 1:4], quakes = quakes, crabs = MASS::crabs[, 4:8], faithful = faithful), as.double))

held_out <- function(d) {
  set.seed(1)
  folds <- sample(rep(seq_len(K), length.out = nrow(d)))
  per <- function(fit_fold) mean(unlist(lapply(seq_len(K), function(f)
    fit_fold(d[folds != f, , drop = FALSE], d[folds == f, , drop = FALSE]))))
  hv <- function(...) function(train, test) {
    set.seed(1)
    r <- suppressWarnings(suppressMessages(hvSearch(train, numCategories = 1:4, progress = FALSE, ...)))
    logLik(hvBest(r), test, perObservation = TRUE)
  }
  c(category = per(hv()), linear = per(hv(mean = "linear")),
    mclust = per(function(train, test) {
      m <- Mclust(train, verbose = FALSE)
      dens(data = test, modelName = m$modelName, parameters = m$parameters, logarithm = TRUE)
    }),
    bnlearn = per(function(train, test) {
      fit <- bn.fit(hc(train), train)
      logLik(fit, test, by.sample = TRUE)
    }))
}

cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
tab <- t(vapply(sets, function(s) {
  t0 <- proc.time()[["elapsed"]]
  out <- held_out(data_of(s))
  cat(sprintf("%s done in %.0f s\n", s, proc.time()[["elapsed"]] - t0))
  out
}, numeric(4)))
cat("\nMean held-out log-likelihood per row (higher is better):\n")
print(round(tab, 3))

if ("iris" %in% sets) {
  set.seed(1)
  folds <- sample(rep(seq_len(K), length.out = nrow(iris)))
  hit <- logical(nrow(iris))
  for (f in seq_len(K)) {
    set.seed(1)
    r <- suppressWarnings(suppressMessages(hvSearch(iris[folds != f, ], numCategories = 1:4,
                                                    progress = FALSE)))
    test <- iris[folds == f, ]
    masked <- test
    masked$Species[] <- NA
    hit[folds == f] <- predict(r, masked)$Species == test$Species
  }
  cat(sprintf("\niris, Species masked in held-out rows: %.1f%% predicted right\n", 100 * mean(hit)))
}
