# A search over 100 variables (10^3 rows, 2 categories, maxParents 2, 4
# iterations) returns networks whose junction trees grow to millions of
# cluster states; the budget on exact inference
# (options(halvik.exactBudget)) leaves those out of the observed figures
# and the refits.  Not part of the tests.  Run from the package root after
# installing:   Rscript bench/exact_budget.R [rounds=3]
# Prints, as medians of interleaved rounds with the load: the search alone
# (its figures stubbed out), the whole call with refine = FALSE and with
# refine = TRUE, and how many networks the budget left out.
suppressMessages(library(halvik))
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(sub("^rounds=", "", args[1])) else 3L

set.seed(1)
n <- 1000L; p <- 100L; K <- 2L
cats <- matrix(0L, n, p)
cats[, 1] <- sample.int(K, n, replace = TRUE) - 1L
for (v in seq_len(p)[-1])
  cats[, v] <- ifelse(runif(n) < 0.8, cats[, v - 1], sample.int(K, n, replace = TRUE) - 1L)
x <- cats * 4 + matrix(rnorm(n * p), n, p)
colnames(x) <- paste0("X", seq_len(p))

ns <- asNamespace("halvik")
real <- get(".hv_observed_logliks", ns)
stub <- function(nets, ...) rep(NA_real_, length(nets))
swap <- function(f) {
  unlockBinding(".hv_observed_logliks", ns)
  assign(".hv_observed_logliks", f, envir = ns)
  lockBinding(".hv_observed_logliks", ns)
}
search <- function(refine) suppressWarnings(hvSearch(x, K, maxParents = 2L, emIterations = 4L,
                                                    refine = refine, progress = FALSE))
cases <- list("search alone (figures stubbed)" = function() { swap(stub); on.exit(swap(real)); search(FALSE) },
              "refine = FALSE" = function() search(FALSE),
              "refine = TRUE" = function() search(TRUE))
times <- matrix(NA_real_, rounds, length(cases), dimnames = list(NULL, names(cases)))
for (r in seq_len(rounds))
  for (k in seq_along(cases))
    times[r, k] <- system.time(res <- cases[[k]]())[["elapsed"]]
plans <- ns$.hv_exact_plans(unclass(res), "Gaus")
cat(sprintf("100 nodes x 10^3 rows, %d threads, budget %g cluster states: %d of %d networks left out (largest tree %.3g states)\n",
            hvThreads(), ns$.hv_exact_budget(), sum(plans$over), nrow(plans), max(plans$states)))
print(data.frame(case = names(cases), median_seconds = apply(times, 2, stats::median),
                 row.names = NULL), row.names = FALSE)
cat("load:", system("uptime", intern = TRUE), "\n")
