# Requests whose size the caller chooses pass the allocator's question
# before memory is taken; a session without a user to ask refuses them.

test_that("a huge sample is refused at once in a non-interactive session", {
  skip_if(interactive())
  net <- hv_root(0, 1, 1)
  # Refused before anything is allocated or drawn.
  err <- expect_balanced(hvSimulate(net, .Machine$integer.max))
  expect_s3_class(err, "error")
  bytes <- format(8 * .Machine$integer.max, scientific = FALSE)
  expect_match(conditionMessage(err),
               sprintf("Process stopped by user: a request of %s bytes", bytes), fixed = TRUE)
  # The consent it names covers the request and what the call already holds.
  allow <- as.numeric(sub("^.*hvMemoryThreshold\\(([0-9]+)\\).*$", "\\1", conditionMessage(err)))
  expect_gte(allow, 8 * .Machine$integer.max)
  expect_lt(allow, 8 * .Machine$integer.max + 1e4)
  # More values than a 32-bit count holds are refused before the module runs.
  expect_error(hvSimulate(hv_net3(), .Machine$integer.max),
               "'n' is too large: 2147483647 observations of 3 nodes", fixed = TRUE)
  # The same refusal guards the copy that prediction fills, counted with
  # the network the call holds.
  old <- hvMemoryThreshold(200)
  on.exit(hvMemoryThreshold(old))
  expect_error(hvPredict(net, matrix(c(1, NA), 20, 1)), "a request of 160 bytes", fixed = TRUE)
  expect_identical(dim(hvPredict(net, matrix(1, 2, 1))), c(2L, 1L))
})

test_that("the threshold can be read, set and turned off", {
  old <- hvMemoryThreshold()
  on.exit(hvMemoryThreshold(old))
  expect_identical(old, 4e9)
  expect_identical(hvMemoryThreshold(1e3), old)
  expect_identical(hvMemoryThreshold(), 1e3)
  hvMemoryThreshold(Inf)
  expect_identical(hvMemoryThreshold(), Inf)
  for (bad in list(-1, NA, "a", c(1, 2)))
    expect_error(hvMemoryThreshold(bad), "'bytes' must be a single non-negative number")
})

test_that("the threshold holds 64-bit sizes", {
  old <- hvMemoryThreshold()
  on.exit(hvMemoryThreshold(old))
  for (bytes in c(2^32 - 1, 2^32, 5e9, 2^53, 2^63)) {
    hvMemoryThreshold(bytes)
    expect_identical(hvMemoryThreshold(), bytes, info = format(bytes))
  }
  hvMemoryThreshold(2^64)
  expect_identical(hvMemoryThreshold(), Inf)
})

test_that("the guard is over everything a call holds, under a limit on the address space", {
  skip_on_os("windows")
  # A search whose tables, one after the other, take over 4 GB, in a
  # child whose address space is limited to 2.5 GB.  With the threshold at
  # 1e9 bytes it is refused before the module holds more than that; with
  # the question off, the limit itself stops it.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(halvik)",
    "hvMemoryThreshold(as.numeric(commandArgs(TRUE)[1]))",
    "set.seed(1)",
    "d <- as.data.frame(matrix(rnorm(1600), 400))",
    "started <- proc.time()[['elapsed']]",
    "msg <- tryCatch({hvSearch(d, numCategories = 300L, emIterations = 2L); 'no error'},",
    "                error = conditionMessage)",
    "cat(proc.time()[['elapsed']] - started, msg, sep = '\\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  child <- function(threshold) {
    command <- sprintf("ulimit -v 2500000 && %s %s %s", shQuote(rscript), shQuote(script),
                       threshold)
    system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = FALSE,
            env = c(paste0("R_LIBS=", paste(.libPaths(), collapse = ":")),
                    "OMP_NUM_THREADS=2", "MALLOC_ARENA_MAX=2"))
  }
  guarded <- child("1e9")
  msg <- guarded[length(guarded)]
  expect_match(msg, "Process stopped by user: a request of ", fixed = TRUE)
  expect_match(msg, "above the threshold of 1000000000 bytes", fixed = TRUE)
  request <- as.numeric(sub("^.*a request of ([0-9]+) bytes.*$", "\\1", msg))
  total <- as.numeric(sub("^.*holds to ([0-9]+) bytes.*$", "\\1", msg))
  expect_gt(total, 1e9)
  expect_lte(total - request, 1e9)
  expect_match(msg, sprintf("hvMemoryThreshold(%s)", format(total, scientific = FALSE)),
               fixed = TRUE)
  unguarded <- child("Inf")
  expect_identical(unguarded[length(unguarded)], "Insufficient memory")
})

test_that("a refused call leaves nothing counted as held", {
  skip_if(interactive())
  old <- hvMemoryThreshold(1e8)
  on.exit(hvMemoryThreshold(old))
  set.seed(1)
  d <- matrix(rnorm(1600), 400)
  hv_call("hv_test_peak_bytes")
  expect_error(hvSearch(d, numCategories = 200L, emIterations = 2L),
               "above the threshold of 100000000 bytes", fixed = TRUE)
  peak <- hv_call("hv_test_peak_bytes")
  expect_lte(peak[1], 1e8)
  expect_identical(peak[2], 0)
  # so the next call is judged on its own
  expect_s3_class(suppressWarnings(hvSearch(d[, 1:2], numCategories = 2L, emIterations = 2L)),
                  "hvSearchResult")
})
