# How a search on data with missing values should propose its structures.
# Not part of the tests.  Run from the package root after installing:
#   Rscript bench/missing.R [seeds=5]
# For airquality (2 and 3 categories) and iris with 20% of its cells masked
# (3 categories), the search proposes structures from the complete rows
# alone (rounds 0) or from every row completed by the exact predictions of
# the network chosen so far (rounds 1 to 3; "fit first": that network
# fitted by hvFit on all rows before it predicts).  Every way is scored on
# all rows: the chosen network's observed-data BIC (by BIC, smaller is
# better) with the search's parameters (refine = FALSE), and the best BIC
# after fitting every network on all rows by hvFit (what refine = TRUE
# returns).  Medians over `seeds` seeds of the search's generator.
suppressMessages(library(halvik))

args <- commandArgs(trailingOnly = TRUE)
seeds <- as.integer(sub("^seeds=", "", c(grep("^seeds=", args, value = TRUE), "seeds=5")[1]))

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
  nets <- unclass(res)
  attributes(nets) <- NULL
  fits <- suppressWarnings(lapply(nets, function(net) halvik::hvFit(net, x)))
  fitted <- min(vapply(fits, function(f) BIC(logLik(f, x)), numeric(1)), na.rm = TRUE)
  c(bic = bic, fitted = fitted)
}

# The filled rounds predict from the chosen network as the search left it,
# or (variant "fit first") from that network fitted by hvFit on all rows.
predict_from <- function(fit_first) {
  fill <- function(net, x) {
    if (fit_first)
      net <- suppressWarnings(halvik::hvFit(net, x))
    filled <- predict(net, x)
    attributes(filled) <- attributes(x)
    filled
  }
  utils::assignInNamespace(".hv_fill", fill, "halvik")
}
ways <- data.frame(rounds = c(0L, 1L, 2L, 3L, 1L, 3L),
                   fit_first = c(FALSE, FALSE, FALSE, FALSE, TRUE, TRUE))

rows <- NULL
for (case in cases) {
  for (w in seq_len(nrow(ways))) {
    rounds <- ways$rounds[w]
    predict_from(ways$fit_first[w])
    options(halvik.fillRounds = rounds)
    s <- vapply(seq_len(seeds), function(seed) {
      set.seed(seed)
      t <- system.time(res <- suppressWarnings(
        hvSearch(case$x, case$K, criterion = "BIC", progress = FALSE,
                 refine = FALSE)))[["elapsed"]]
      c(scored(res, case$x), ran = attr(res, "proposal")$rounds, seconds = t,
        rows = attr(res, "searchRows"))
    }, numeric(5))
    rows <- rbind(rows, data.frame(data = case$name, categories = case$K, rounds = rounds,
                                   fit_first = ways$fit_first[w],
                                   rounds_run = stats::median(s["ran", ]),
                                   search_rows = stats::median(s["rows", ]),
                                   nobs = nrow(case$x),
                                   BIC = stats::median(s["bic", ]),
                                   BIC_fitted = stats::median(s["fitted", ]),
                                   seconds = stats::median(s["seconds", ])))
  }
}
options(halvik.fillRounds = NULL)
cat(sprintf("medians over %d seeds; BIC on all rows, smaller is better; fitted: every network by hvFit on all rows; load: %s\n",
            seeds, trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))
print(rows, row.names = FALSE, digits = 6)
