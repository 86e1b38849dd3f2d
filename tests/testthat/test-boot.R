# Bootstrap arc strengths against the same resamples worked by hand and
# against bnlearn's own strengths, threshold and averaged network.

# numeric columns, and columns with models of their own: a categorical
# column, linear means
boot_cases <- list(
  list(x = datasets::iris[, 1:4], R = 8L,
       args = list(numCategories = 2L, maxParents = 1L, emIterations = 10L)),
  list(x = datasets::iris[, 3:5], R = 4L,
       args = list(numCategories = 2L, maxParents = 1L, model = c(Species = "categorical"))),
  list(x = datasets::iris[, 1:4], R = 4L,
       args = list(numCategories = 1L, maxParents = 2L, mean = "linear")))

test_that("hvBoot counts the arcs of a hand-written loop over the same resamples", {
  for (case in boot_cases) {
    x <- case$x
    R <- case$R
    run <- function(...) quiet_unsettled(do.call(hvBoot, c(list(x, R = R, ...), case$args)))
    set.seed(31)
    b <- run()
    set.seed(31)
    rows <- lapply(seq_len(R), function(r) sample.int(150, 150, replace = TRUE))
    vars <- names(x)
    seen <- matrix(0, length(vars), length(vars), dimnames = list(vars, vars))
    for (r in rows) {
      net <- hvBest(quiet_unsettled(do.call(hvSearch, c(list(x[r, ], progress = FALSE),
                                                        case$args))))
      for (v in seq_along(net@nodes))
        for (u in net@parents[[v]])
          seen[net@nodes[u], net@nodes[v]] <- seen[net@nodes[u], net@nodes[v]] + 1
    }
    s <- as.data.frame(b)
    for (k in seq_len(nrow(s))) {
      forward <- seen[s$from[k], s$to[k]]
      both <- forward + seen[s$to[k], s$from[k]]
      expect_identical(s$strength[k], both / R, info = k)
      expect_identical(s$direction[k], if (both) forward / both else 0, info = k)
    }
    expect_identical(nrow(s), length(vars) * (length(vars) - 1L))
    expect_identical(names(generics::tidy(b)), c("from", "to", "strength", "direction", "averaged"))
    # any backend gives the same strengths
    set.seed(31)
    mapped <- run(cluster = function(X, FUN) rev(lapply(rev(X), FUN)))
    expect_identical(mapped$strength, b$strength)
    pdf(NULL)
    bars <- plot(b)
    dev.off()
    expect_identical(sort(paste(bars$from, bars$to)),
                     sort(paste(s$from, s$to)[s$strength > 0 & s$direction > 0]))
  }
})

test_that("hvBoot says once, not per resample, what it takes the data's columns as", {
  said <- character(0)
  set.seed(1)
  withCallingHandlers(hvBoot(datasets::iris[, 3:5], R = 3L, numCategories = 1L, maxParents = 1L),
                      message = function(m) {
                        said <<- c(said, conditionMessage(m))
                        invokeRestart("muffleMessage")
                      })
  expect_identical(said, "'data': column Species taken as categorical\n")
})

test_that("strengths, threshold and averaged network agree with bnlearn's", {
  skip_if_not_installed("bnlearn")
  x <- datasets::quakes[, c("lat", "long", "depth", "mag")]
  set.seed(32)
  b <- quiet_unsettled(hvBoot(x, R = 6L, numCategories = 2L, maxParents = 2L, emIterations = 8L,
                              orders = TRUE, maxRounds = 0L))
  # bnlearn's strengths of the same networks
  theirs <- bnlearn::custom.strength(lapply(b$networks, bnlearn::as.bn), nodes = names(x),
                                    cpdag = FALSE)
  expect_equal(as.data.frame(b)[c("from", "to", "strength", "direction")],
               as.data.frame(theirs)[c("from", "to", "strength", "direction")],
               ignore_attr = TRUE)
  expect_identical(b$threshold, bnlearn::inclusion.threshold(b$strength))
  avg <- bnlearn::averaged.network(b$strength)
  # bnlearn keeps a pair held as often both ways as an undirected arc; a
  # network of the module has none, so the averaged one leaves it out
  theirs <- paste(bnlearn::arcs(avg)[, 1], bnlearn::arcs(avg)[, 2])
  both <- theirs %in% paste(bnlearn::arcs(avg)[, 2], bnlearn::arcs(avg)[, 1])
  expect_identical(sort(paste(b$averaged$from, b$averaged$to)), sort(theirs[!both]))
})

test_that("hvBoot refuses bad arguments", {
  x <- datasets::iris[1:20, 1:4]
  expect_error(hvBoot(x, R = 0), "'R' must be a single integer of at least 1")
  expect_error(hvBoot(x, R = 2, threshold = 2), "'threshold' must be a single number between 0 and 1")
  expect_error(hvBoot(x, R = 2, reps = 4), "unknown argument for hvBoot: reps")
})

test_that("searches on resamples that did not settle are said once, with the searches' advice", {
  x <- datasets::iris[, 1:4]
  # a search stopped by the user's emIterations is told to raise it, and
  # how far; the default's bound would be told apart (R/settle.R)
  set.seed(1)
  expect_warning(hvBoot(x, R = 3L, numCategories = 2L, maxParents = 1L, emIterations = 2L),
                 "^in 3 of the 3 searches on resamples, the search's EM stopped at emIterations = 2 iterations.*raise emIterations \\(for instance emIterations = 4\\)",
                 class = "hvUnsettledWarning")
})
