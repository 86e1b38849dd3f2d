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
source("bench/common.R")
rounds <- as.integer(arg("rounds", "3"))

n <- 1000L; p <- 100L; K <- 2L
x <- bench_data(n, p, K)

ns <- asNamespace("halvik")
# Each case from the same seed: at 100 nodes the search's priors come from
# a sample cache drawn from R's generator, so the cases find the same
# networks only from the same state of it.
search <- function(refine) {
  set.seed(1L)
  suppressWarnings(hvSearch(x, K, maxParents = 2L, emIterations = 4L, refine = refine,
                            progress = FALSE))
}
alone <- function() {
  real <- without_observed_pass()
  on.exit(set_observed_pass(real))
  search(FALSE)
}
cases <- list("search alone (figures stubbed)" = alone,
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
