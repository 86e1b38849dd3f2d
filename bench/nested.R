# Nested fits of a search's networks: for each case, how many pairs of
# returned networks, one's arcs inside the other's, had the larger fitting
# worse than the smaller by more than 1e-6 as first fitted from the search's
# parameters (before), how many after the networks concerned were fitted
# again from the smaller one's embedding (after, what hvSearch returns), the
# worst gap before, how many networks were fitted again, and the seconds of
# the whole fit of the search's networks with and without that step.
# Not part of the tests.  Run from the package root after installing:
#   Rscript bench/nested.R
suppressMessages(library(halvik))
source("tests/testthat/helper-orders.R")

# Pairs (larger, smaller, gap) of nested networks out of order.
violations <- function(nets) {
  ll <- vapply(nets, function(n) {
    f <- hvFitInfo(n)
    if (is.null(f)) NA_real_ else f$loglik
  }, numeric(1))
  gaps <- numeric(0)
  for (i in seq_along(nets)) for (j in seq_along(nets)) {
    a <- nets[[i]]
    b <- nets[[j]]
    if (i == j || identical(a@parents, b@parents) ||
        !identical(lengths(a@categories), lengths(b@categories)))
      next
    if (all(mapply(function(pa, pb) all(pb %in% pa), a@parents, b@parents)) &&
        ll[i] < ll[j] - 1e-6)
      gaps <- c(gaps, ll[j] - ll[i])
  }
  gaps
}

ns <- asNamespace("halvik")
plain <- function(fits, ...) fits
mend <- get(".hv_mend_nested", ns)
case <- function(name, x, K, model = "gaussian") {
  res <- suppressWarnings(hvSearch(x, K, model = model, refine = FALSE, progress = FALSE))
  word <- get(".hv_model_word", ns)(model)
  control <- get(".hv_refine_control", ns)(TRUE)
  refit <- function(step) {
    assignInNamespace(".hv_mend_nested", step, "halvik")
    on.exit(assignInNamespace(".hv_mend_nested", mend, "halvik"))
    t <- system.time(out <- suppressWarnings(get(".hv_refine", ns)(unclass(res), x, word,
                                                                  control, "bench")))
    list(nets = out$nets, secs = t[["elapsed"]])
  }
  before <- refit(plain)
  after <- refit(mend)
  g0 <- violations(before$nets)
  again <- sum(vapply(after$nets, function(n) isTRUE(hvFitInfo(n)$embedded), logical(1)))
  data.frame(case = name, networks = length(res), before = length(g0),
             after = length(violations(after$nets)),
             worst = if (length(g0)) signif(max(g0), 4) else 0, refitted = again,
             secs = round(before$secs, 3), secsMended = round(after$secs, 3))
}

cat("load:", system("uptime", intern = TRUE), "\n")
rows <- list(case("iris, 2 categories", as.matrix(iris[, 1:4]), 2L),
             case("iris, 3 categories", as.matrix(iris[, 1:4]), 3L),
             case("quakes, 3 categories", as.matrix(quakes[, c(1, 2, 3, 5)]), 3L),
             case("airquality, 2 categories", as.matrix(airquality[, 1:4]), 2L))
# data drawn from a known network with overlapping categories
set.seed(1)
truth <- known_network(random_parents(15, 21), 2L, strength = 0.6, means = c(0, 1.5))
rows[[length(rows) + 1L]] <- case("known 15 x 5000, 2 categories", hvSimulate(truth, 5000), 2L)
options(width = 200)
print(do.call(rbind, rows), row.names = FALSE)
cat("load:", system("uptime", intern = TRUE), "\n")
