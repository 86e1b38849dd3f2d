# Text rendering of probability lists and the numeric sort.

# Lines of one node's text, built independently: every combination of the
# parents' labels (first parent slowest) and the node's own label fastest.
expected_lines <- function(labels, values) {
  grid <- rev(expand.grid(rev(labels), stringsAsFactors = FALSE))
  prefix <- do.call(paste0, grid)
  paste0(sprintf("%s %f\n", prefix, values), collapse = "")
}

two_nodes <- list(nodes = c("A", "B"), parents = list(NULL, 1L),
                  categories = list(c("C1", "C2"), c("C1", "C2")),
                  probabilities = list(c(0.3, 0.7), list(c(0.6, 0.4), c(0.25, 0.75))))

render <- function(x) hv_call("prob_string", x$nodes, x$parents, x$categories, x$probabilities)

test_that("prob_string renders each node, headed from the second node on", {
  expect_balanced(text <- render(two_nodes))
  expect_identical(text, paste0("C1 0.300000\nC2 0.700000\nNode [1]:\n",
                                "C1C1 0.600000\nC1C2 0.400000\nC2C1 0.250000\nC2C2 0.750000\n"))
})

test_that("prob_string walks two parents first-slowest with their own labels", {
  # Node 3 has parents 2 (labels x, y, z) and 1 (labels a, b); its own labels are p, q.
  probs3 <- lapply(1:3, function(i) lapply(1:2, function(j) c(i / 10 + j / 100, 1 - i / 10 - j / 100)))
  x <- list(nodes = c("n1", "n2", "n3"), parents = list(NULL, NULL, c(2L, 1L)),
            categories = list(c("a", "b"), c("x", "y", "z"), c("p", "q")),
            probabilities = list(c(0.5, 0.5), c(0.2, 0.3, 0.5), probs3))
  values3 <- unlist(probs3)
  want <- paste0(expected_lines(list(c("a", "b")), c(0.5, 0.5)), "Node [1]:\n",
                 expected_lines(list(c("x", "y", "z")), c(0.2, 0.3, 0.5)), "Node [2]:\n",
                 expected_lines(list(c("x", "y", "z"), c("a", "b"), c("p", "q")), values3))
  expect_identical(render(x), want)
  # Parent numbers given as doubles and leaves given as integers read the same.
  y <- x
  y$parents <- list(NULL, NULL, c(2, 1))
  y$probabilities[[1]] <- c(1L, 0L)
  expect_identical(render(y), sub("a 0.500000\nb 0.500000", "a 1.000000\nb 0.000000", want,
                                  fixed = TRUE))
})

test_that("prob_string on zero nodes gives one empty string", {
  expect_identical(hv_call("prob_string", character(0), list(), list(), list()), "")
  expect_identical(hv_call("prob_string", NULL, NULL, NULL, NULL), "")
})

test_that("prob_string refuses lists it would have to read past, naming the node", {
  bad <- function(field, value) {
    x <- two_nodes
    x[[field]] <- value
    x
  }
  cases <- list(
    list(bad("probabilities", list(c(0.3, 0.7), list(c(0.6, 0.4)))), "node 2: the probability list"),
    list(bad("probabilities", list(c(0.3, 0.7), list(c(0.6, 0.4), 0.25))), "node 2: a probability vector"),
    list(bad("probabilities", list(0.3, list(c(0.6, 0.4), c(0.25, 0.75)))), "node 1: a probability vector"),
    list(bad("probabilities", list(c(0.3, 0.7), c(0.6, 0.4))), "node 2: the probability list"),
    list(bad("probabilities", list(c(0.3, 0.7), list(c("a", "b"), c(0.25, 0.75)))), "node 2: a probability vector"),
    list(bad("parents", list(NULL, 3L)), "node 2: its parent at position 1"),
    list(bad("parents", list(NULL, NA_integer_)), "node 2: its parent at position 1"),
    list(bad("categories", list(c("C1", "C2"), 1:2)), "node 2: a 'categories' element"),
    list(bad("categories", list(c("C1", "C2"))), "'categories' has fewer elements"),
    list(bad("probabilities", list(c(0.3, 0.7))), "'probabilities' has fewer elements"))
  for (case in cases) {
    err <- expect_balanced(render(case[[1]]))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
})

test_that("longer lists and vectors are rendered up to the labels", {
  x <- two_nodes
  x$probabilities <- list(c(0.3, 0.7, 9), list(c(0.6, 0.4), c(0.25, 0.75), 5))
  expect_identical(render(x), render(two_nodes))
})

test_that("quickSort sorts a copy, NULL below two values", {
  cases <- list(list(c(3, 1, 2), c(1, 2, 3)), list(5, NULL), list(numeric(0), NULL),
                list(c(2, 2, 1), c(1, 2, 2)), list(c(3L, -1L), c(-1, 3)),
                list(c(Inf, -Inf, 0, -2.5), c(-Inf, -2.5, 0, Inf)))
  for (case in cases) {
    expect_balanced(s <- hv_call("quickSort", case[[1]]))
    expect_identical(s, case[[2]])
  }
  x <- c(3, 1, 2)
  hv_call("quickSort", x)
  expect_identical(x, c(3, 1, 2))
})

test_that("quickSort agrees with sort on large ordered, reversed and repeated input", {
  set.seed(7)
  inputs <- list(as.numeric(1:1e6), rev(as.numeric(1:1e6)), rep(c(2, 1), 5e5),
                 round(runif(2e5) * 50), c(1:5e5, 5e5:1) + 0.5, runif(1e5))
  for (x in inputs)
    expect_identical(hv_call("quickSort", x), sort(x))
})

test_that("quickSort puts missing values last, keeping NA and NaN", {
  s <- hv_call("quickSort", c(3, NA, 1, NaN, 2))
  expect_identical(s[1:3], c(1, 2, 3))
  expect_identical(is.na(s[4:5]), c(TRUE, TRUE))
  expect_identical(is.nan(s[4:5]), c(FALSE, TRUE))
})

test_that("prob_vector flattens each node in the order of prob_string's lines", {
  expect_balanced(v <- hv_call("prob_vector", two_nodes$nodes, two_nodes$parents,
                               two_nodes$categories, two_nodes$probabilities))
  expect_identical(v, list(c(0.3, 0.7), c(0.6, 0.4, 0.25, 0.75)))
  lines <- strsplit(render(two_nodes), "\n")[[1]]
  numbers <- as.numeric(sub(".* ", "", lines[!startsWith(lines, "Node")]))
  expect_identical(numbers, unlist(v))
})

test_that("prob_vector refuses a malformed branch with the format error", {
  x <- two_nodes
  x$probabilities <- list(c(0.3, 0.7), list(c(0.6, 0.4), c(0.25, 0.75, 0.1)))
  err <- expect_balanced(hv_call("prob_vector", x$nodes, x$parents, x$categories,
                                 x$probabilities))
  expect_match(conditionMessage(err), "gen_prob_vector: Format error in problist. (prob_vector: node 2",
               fixed = TRUE)
  err <- expect_balanced(hv_call("prob_vector", x$nodes, x$parents, x$categories[1],
                                 x$probabilities))
  expect_match(conditionMessage(err), "prob_vector: 'categories' has fewer elements than 'nodes'",
               fixed = TRUE)
  expect_identical(hv_call("prob_vector", character(0), list(), list(), list()), list())
})

test_that("a node without categories renders as nothing", {
  x <- list(nodes = c("A", "B"), parents = list(NULL, 1L), categories = list(NULL, c("C1", "C2")),
            probabilities = list(NULL, list()))
  expect_balanced(text <- render(x))
  expect_identical(text, "Node [1]:\n")
})
