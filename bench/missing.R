# How a search on data with missing values should propose its structures.
# Not part of the tests.  Run from the package root after installing:
#   Rscript bench/missing.R [seeds=5]
# For airquality (2 and 3 categories) and iris with 20% of its cells masked
# (3 categories), the search proposes structures from the complete rows
# alone (rounds 0) or from every row completed by the exact predictions of
# the network chosen so far (rounds 1 to 3).  Every way is scored on all
# rows: the chosen network's observed-data BIC (by BIC, smaller is better)
# with the search's parameters and, when hvFit is there, the best BIC after
# fitting every network on all rows.  Medians over `seeds` seeds of the
# search's generator.
suppressMessages(library(halvik))

args <- commandArgs(trailingOnly = TRUE)
seeds <- as.integer(sub("^seeds=", "", c(grep("^seeds=", args, value = TRUE), "seeds=5")[1]))
can_fit <- exists("hvFit", envir = asNamespace("halvik"))

masked_iris <- function() {
  set.seed(20)
  x <- as.matrix(iris[, 1:4])
  x[sample.int(length(x), round(0.2 * length(x)))] <- NA
  x
}
cases <- list(list(name = "airquality", K = 2L, x = as.matrix(airquality)),
              list(name = "airquality", K = 3L, x = as.matrix(airquality)),
              list(name = "iris 20% masked", K = 3L, x = masked_iris()))

# The best BIC on all rows, with the search's parameters and fitted.
scored <- function(res, x) {
  fig <- attr(res, "figures")
  bic <- min(fig$BIC, na.rm = TRUE)
  fitted <- NA_real_
  if (can_fit) {
    nets <- unclass(res)
    attributes(nets) <- NULL
    fits <- suppressWarnings(lapply(nets, function(net) halvik::hvFit(net, x)))
    fitted <- min(vapply(fits, function(f) BIC(logLik(f, x)), numeric(1)), na.rm = TRUE)
  }
  c(bic = bic, fitted = fitted)
}

rows <- NULL
for (case in cases) {
  for (rounds in 0:3) {
    options(halvik.fillRounds = rounds)
    s <- vapply(seq_len(seeds), function(seed) {
      set.seed(seed)
      t <- system.time(res <- suppressWarnings(
        hvSearch(case$x, case$K, criterion = "BIC", progress = FALSE)))[["elapsed"]]
      c(scored(res, case$x), ran = attr(res, "proposal")$rounds, seconds = t,
        rows = attr(res, "searchRows"))
    }, numeric(5))
    rows <- rbind(rows, data.frame(data = case$name, categories = case$K, rounds = rounds,
                                   rounds_run = stats::median(s["ran", ]),
                                   search_rows = stats::median(s["rows", ]),
                                   nobs = nrow(case$x),
                                   BIC = stats::median(s["bic", ]),
                                   BIC_fitted = stats::median(s["fitted", ]),
                                   seconds = stats::median(s["seconds", ])))
  }
}
options(halvik.fillRounds = NULL)
cat(sprintf("medians over %d seeds; BIC on all rows, smaller is better; fitted: %s\n", seeds,
            if (can_fit) "every network by hvFit on all rows" else "hvFit not available"))
print(rows, row.names = FALSE, digits = 6)
