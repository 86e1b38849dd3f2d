# Long chains: every prior of a node deep in the order involves dozens of
# ancestors, which the search must handle exactly without large tables (a
# confirmation prompt would stop a test run, which has no input).

chain_data <- function(p, n) {
  s <- matrix(0L, n, p)
  s[, 1] <- rbinom(n, 1, 0.5)
  for (j in 2:p) s[, j] <- ifelse(runif(n) < 0.1, 1L - s[, j - 1], s[, j - 1])
  x <- s * 4 + matrix(rnorm(n * p), n, p)
  colnames(x) <- paste0("V", seq_len(p))
  x
}

test_that("searches over 40 and 60 chained variables finish and find the chain", {
  set.seed(11)
  for (p in c(40L, 60L)) {
    x <- chain_data(p, 200)
    res <- quiet_unsettled(hvSearch(x, numCategories = 2L, maxParents = 2L, emIterations = 2L,
                                    stopDelta = 0))
    expect_gt(length(res), 1L)
    score <- vapply(res, function(net) net@likelihood - net@complexity * log(200) / 2, 0)
    best <- res[[which.max(score)]]
    found <- vapply(2:p, function(j) (j - 1L) %in% best@parents[[j]], TRUE)
    expect_gt(mean(found), 0.9)
  }
})

test_that("searches give the same networks whichever way the priors are computed", {
  use_enumeration <- function(on) hv_call("hv_bench_use_enumeration", on)
  on.exit(use_enumeration(FALSE))
  cases <- list(
    list(iris[, 1:4], numCategories = 3L, maxParents = 2L, emIterations = 6L),
    list(data.frame(a = discoveries, b = rev(discoveries)), model = "poisson",
         maxParents = 1L, emIterations = 6L),
    list(attenu[, c("dist", "accel", "mag")], model = "exponential", maxParents = 2L,
         emIterations = 6L))
  for (case in cases) {
    use_enumeration(FALSE)
    set.seed(5)
    eliminated <- quiet_unsettled(do.call(hvSearch, case))
    use_enumeration(TRUE)
    set.seed(5)
    enumerated <- quiet_unsettled(do.call(hvSearch, case))
    expect_identical(lapply(eliminated, slot, "parents"), lapply(enumerated, slot, "parents"))
    expect_equal(vapply(eliminated, slot, 0, "likelihood"),
                 vapply(enumerated, slot, 0, "likelihood"), tolerance = 1e-10)
  }
})
