# The search scores candidate sets from per-node kernels on several threads.
# Its reference is the arithmetic of one posterior and one estimation per
# set, which a test-only switch brings back.

use_reference <- function(on) hv_call("hv_search_use_reference", on)

# Observations of `p` variables whose hidden categories follow a random
# chain; means well apart so that the structures are clear.
kernel_data <- function(model, n, p, K) {
  s <- matrix(0L, n, p)
  s[, 1] <- sample.int(K, n, replace = TRUE)
  for (j in 2:p) {
    from <- sample.int(j - 1, 1)
    s[, j] <- ifelse(runif(n) < 0.85, s[, from], sample.int(K, n, replace = TRUE))
  }
  x <- switch(model,
    gaussian = s * 3 + matrix(rnorm(n * p), n, p),
    # a variance per category: category k spreads k times as wide
    category = s * 4 + matrix(rnorm(n * p), n, p) * s,
    poisson = matrix(rpois(n * p, 4 * s), n, p),
    exponential = matrix(rexp(n * p, 1 / (3 * s^2)), n, p))
  # Gaussian outliers, some so far out that all their weights underflow.
  if (model == "gaussian") x[1:24, 2] <- x[1:24, 2] + seq(20, 43, by = 1)
  colnames(x) <- paste0("V", seq_len(p))
  x
}

# Largest relative difference between two lists of searched networks, over
# every number they report.
largest_difference <- function(a, b) {
  numbers <- function(net) c(net@likelihood, unlist(net@betas), net@sigmas,
                             unlist(net@variances), unlist(net@probabilities))
  rel <- mapply(function(x, y) {
    u <- numbers(x); v <- numbers(y)
    stopifnot(length(u) == length(v))
    max(0, abs(u - v) / pmax(abs(u), 1e-300), na.rm = TRUE)
  }, a, b)
  max(rel)
}

test_that("kernel scoring finds the structures of the reference arithmetic to rounding", {
  on.exit(use_reference(FALSE))
  cases <- expand.grid(model = c("gaussian", "poisson", "exponential", "category"), K = 2:3,
                       stringsAsFactors = FALSE)
  worst <- 0
  for (i in seq_len(nrow(cases))) {
    model <- cases$model[i]; K <- cases$K[i]
    set.seed(100 + i)
    x <- kernel_data(model, 300, 6, K)
    # (with stopDelta = 0 the search runs its 6 iterations and says it did
    # not settle)
    run <- function(reference) {
      use_reference(reference)
      quiet_unsettled(if (model == "category")
        hvSearch(x, numCategories = K, variance = "category", maxParents = 2L,
                 emIterations = 6L, stopDelta = 0, refine = FALSE)
      else hvSearch(x, numCategories = K, model = model, maxParents = 2L, emIterations = 6L,
                    stopDelta = 0, refine = FALSE))
    }
    reference <- run(TRUE)
    kernels <- run(FALSE)
    expect_identical(lapply(kernels, slot, "parents"), lapply(reference, slot, "parents"),
                     info = paste(model, K))
    worst <- max(worst, largest_difference(kernels, reference))
  }
  expect_lt(worst, 1e-12)
})

# Degenerate columns beside the chain: one constant (its category is then
# unidentified and every parent set of it scores the same in exact
# arithmetic), one of three repeated values, and one with a few outliers.
degenerate_data <- function(model, n, p, K) {
  x <- kernel_data(model, n, p, K)
  x[, 1] <- 4
  x[, 2] <- sample(c(1, 2, 5), n, replace = TRUE)
  far <- sample.int(n, 4)
  x[far, 3] <- round(x[far, 3] * 50 + 100)
  x
}

test_that("kernel scoring finds the reference's structures on degenerate data", {
  on.exit(use_reference(FALSE))
  cases <- expand.grid(model = c("gaussian", "poisson", "exponential", "category"), selectMode = 1:2,
                       reversed = c(FALSE, TRUE), stringsAsFactors = FALSE)
  worst <- 0
  for (i in seq_len(nrow(cases))) {
    model <- cases$model[i]
    K <- 2L + (i %% 2L)
    set.seed(200 + i)
    x <- degenerate_data(model, 300, 6, K)
    ord <- if (cases$reversed[i]) rev(colnames(x)) else colnames(x)
    run <- function(reference) {
      use_reference(reference)
      variance <- if (model == "category") "category"
      suppressWarnings(hvSearch(x, numCategories = K,
                                model = if (model == "category") "gaussian" else model,
                                variance = variance, maxParents = 2L, emIterations = 6L,
                                stopDelta = 0, order = ord, selectMode = cases$selectMode[i],
                                refine = FALSE))
    }
    reference <- run(TRUE)
    kernels <- run(FALSE)
    info <- paste(model, K, cases$selectMode[i], cases$reversed[i])
    expect_identical(lapply(kernels, slot, "parents"), lapply(reference, slot, "parents"),
                     info = info)
    if (length(kernels) == length(reference))
      worst <- max(worst, largest_difference(kernels, reference))
  }
  expect_lt(worst, 1e-12)
})

test_that("results are bit-identical for any thread count", {
  old <- hvThreads(1)
  # Every region on every thread: left to itself the search runs small
  # regions on one.
  always <- hv_call("hv_test_always_threads", TRUE)
  on.exit({ hvThreads(old); hv_call("hv_test_always_threads", always) })
  set.seed(7)
  x <- kernel_data("gaussian", 2000, 12, 2)
  y <- kernel_data("exponential", 500, 8, 3)
  z <- kernel_data("category", 500, 8, 2)
  run <- function(threads) {
    hvThreads(threads)
    quiet_unsettled(list(
      hvSearch(x, maxParents = 3L, emIterations = 4L, stopDelta = 0, refine = FALSE),
      hvSearch(y, numCategories = 3L, model = "exponential", maxParents = 2L,
               emIterations = 4L, stopDelta = 0, refine = FALSE),
      hvSearch(z, variance = "category", maxParents = 2L, emIterations = 4L, stopDelta = 0,
               refine = FALSE)))
  }
  one <- run(1)
  # Checks that limit cores get two threads at most.
  limited <- nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))
  for (threads in if (limited) 2 else c(2, 4, 7))
    expect_identical(run(threads), one, info = threads)
})

test_that("kernels made block by block and threads beyond the memory budget give the same results", {
  old <- hvThreads(1)
  always <- hv_call("hv_test_always_threads", TRUE)
  budget <- hv_call("hv_search_kernel_budget", 1, 2^23, 0.5)
  on.exit({ hvThreads(old); hv_call("hv_test_always_threads", always)
            hv_call("hv_search_kernel_budget", budget[1], budget[2], budget[3]) })
  # samples not a multiple of the blocks; lists of up to five nodes, and
  # sets of more configurations than a block has samples (4^5)
  set.seed(11)
  cases <- list(
    list(x = kernel_data("gaussian", 700, 7, 2), args = list(maxParents = 3L)),
    list(x = kernel_data("poisson", 600, 6, 3), args = list(numCategories = 3L, model = "poisson")),
    list(x = kernel_data("exponential", 500, 6, 2), args = list(model = "exponential")),
    list(x = kernel_data("category", 500, 6, 2), args = list(variance = "category")),
    list(x = kernel_data("gaussian", 300, 6, 4), args = list(numCategories = 4L, maxParents = 4L)))
  # `share` of the data for kernels; the other threads' scratch may take
  # `threads_share` of that beside them, then the kernels' room
  run <- function(share, threads = 1, threads_share = Inf) {
    hv_call("hv_search_kernel_budget", share, 0, threads_share)
    hvThreads(threads)
    lapply(cases, function(cs) quiet_unsettled(do.call(hvSearch, c(list(cs$x), cs$args,
      list(emIterations = 3L, stopDelta = 0, refine = FALSE)))))
  }
  held <- run(Inf)
  expect_true(any(lengths(held[[1]][[length(held[[1]])]]@parents) > 0))
  # none held, about half of them held, none held on several threads; a
  # budget with room for one thread's scratch only, and one where three
  # threads' scratch (about 1.35e5 values each in the first case) leaves
  # room for three of its seven nodes' kernels
  expect_identical(run(0), held)
  expect_identical(run(0.5), held)
  expect_identical(run(0, threads = 3), held)
  expect_identical(run(0.5, threads = 3, threads_share = 0), held)
  expect_identical(run(37.3, threads = 3, threads_share = 0.5), held)
})

test_that("equal scores keep the earlier candidate set on every path", {
  on.exit({ use_reference(FALSE); hvThreads(old) })
  old <- hvThreads()
  set.seed(3)
  n <- 400
  s <- rbinom(n, 1, 0.5)
  noise <- matrix(rnorm(n * 8), n, 8, dimnames = list(NULL, paste0("n", 1:8)))
  b <- s * 4 + rnorm(n)
  x <- cbind(noise, b = b, copy = b, y = ifelse(runif(n) < 0.9, s, 1 - s) * 4 + rnorm(n))
  # One iteration from the parentless start: b and its copy are alike in
  # every respect, so their sets score exactly the same.
  for (path in list(list(TRUE, 1), list(FALSE, 1), list(FALSE, 4))) {
    use_reference(path[[1]])
    hvThreads(path[[2]])
    res <- hvSearch(x, maxParents = 1L, emIterations = 2L, stopDelta = Inf, stopDeltaAfter = 0L,
                    refine = FALSE)
    parents <- unique(unlist(lapply(res, function(net) net@parents[[11]])))
    expect_true("b" %in% parents || 9L %in% parents, info = paste(path, collapse = " "))
    expect_false("copy" %in% parents || 10L %in% parents, info = paste(path, collapse = " "))
  }
})

test_that("hvThreads sets the count and returns the previous one", {
  old <- hvThreads()
  on.exit(hvThreads(old))
  expect_identical(hvThreads(1), old)
  expect_identical(hvThreads(), 1L)
  expect_identical(hvThreads(2L), 1L)
  expect_lte(hvThreads(1e5), 2L)
  expect_lte(hvThreads(), max(1L, parallel::detectCores()))
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), NULL[1]))
    if (!is.null(bad))
      expect_error(hvThreads(bad), "'n' must be a single positive whole number")
})

test_that("an interrupt is seen inside one node's candidate sets and leaks nothing", {
  old <- hvThreads(1)
  on.exit({ setTimeLimit(); hvThreads(old) })
  set.seed(2)
  n <- 5000; p <- 61
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("X", seq_len(p))))
  # Only the last variable has candidates: some 34000 sets of three, seconds
  # of work after the last check between nodes.
  pool <- c(rep(list(integer(0)), p - 1), list(seq_len(p - 1)))
  before <- netcounter()
  started <- proc.time()[["elapsed"]]
  err <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    hvSearch(x, maxParents = 3L, parentsPool = pool, emIterations = 2L, stopDelta = 0)
  }, error = function(e) e)
  setTimeLimit()
  expect_match(conditionMessage(err), "time limit")
  expect_lt(proc.time()[["elapsed"]] - started, 2)
  expect_identical(netcounter(), before)
})

test_that("the starting count follows the check limit and OMP_THREAD_LIMIT", {
  rscript <- file.path(R.home("bin"), "Rscript")
  count <- function(env, expr) {
    out <- system2(rscript, c("-e", shQuote(paste0("library(halvik); cat(", expr, ")"))),
                   env = env, stdout = TRUE, stderr = FALSE)
    as.integer(strsplit(out[length(out)], " ")[[1]])
  }
  half <- max(1L, parallel::detectCores() %/% 2L)
  expect_lte(count("_R_CHECK_LIMIT_CORES_=TRUE", "hvThreads()"), min(2L, half))
  expect_identical(count("OMP_THREAD_LIMIT=1", "c(hvThreads(), hvThreads(8), hvThreads())"),
                   c(1L, 1L, 1L))
  limited <- count("OMP_THREAD_LIMIT=3", "{hvThreads(50); hvThreads()}")
  expect_identical(limited, min(3L, parallel::detectCores()))
})
