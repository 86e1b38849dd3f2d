# The description of every column's model: the argument rules of `model`,
# `variance` and `mean`, and today's one-model calls reaching the module's
# own words.

test_that("the arguments name every column's model by one rule", {
  cols <- function(...) halvik:::.hv_columns(...)
  q <- quakes
  expect_identical(cols(q)$model, rep("gaussian", 5))
  expect_identical(cols(q, c(stations = "poisson"))$model, c(rep("gaussian", 4), "poisson"))
  expect_identical(cols(q, c(stations = "pois", lat = "exp"))$model,
                   c("exponential", rep("gaussian", 3), "poisson"))
  expect_identical(cols(q, c("gaussian", "gaussian", "gaussian", "gaussian", "poisson"))$model,
                   cols(q, c(stations = "poisson"))$model)
  v <- cols(q, c(stations = "poisson"), c(depth = "category"))
  expect_identical(v$variance, c("node", "node", "category", "node", NA))
  expect_identical(v$mean, c(rep("category", 4), NA))
  expect_identical(cols(q, "Vgaus")$variance, rep("category", 5))
  expect_message(i <- cols(iris), "column Species taken as categorical")
  expect_identical(i$model, c(rep("gaussian", 4), "categorical"))
  expect_identical(i$levels[[5]], levels(iris$Species))
  expect_silent(cols(iris, c(Species = "categorical")))
  # a numeric column is categorical only when named so
  expect_identical(cols(mtcars[, c("mpg", "cyl")], c(cyl = "cat"))$levels[[2]], c("4", "6", "8"))
})

test_that("arguments that fit no rule are errors naming what is wrong", {
  cols <- function(...) halvik:::.hv_columns(...)
  q <- quakes
  cases <- list(
    list(list(q, "binomial"), "'model' must be one of .*not \"binomial\""),
    list(list(q, c(mag = "binomial")), "not \"binomial\" \\(column mag\\)"),
    list(list(q, c(magnitude = "poisson")), "'model' names a column that is not in 'data': magnitude"),
    list(list(q, c("gaussian", "poisson")), "one per column of 'data' \\(5\\) .* it has 2 values"),
    list(list(q, c(mag = "poisson", mag = "gaussian")), "'model' names mag twice"),
    list(list(q, c(mag = "poisson", "gaussian")), "every value must be named"),
    list(list(q, "poisson", "node"), "'variance' applies to the Gaussian model only, not the Poisson model"),
    list(list(q, c(stations = "poisson"), c(stations = "node")), "Gaussian columns only; stations is not"),
    list(list(q, "gaussian", "sometimes"), "'variance' must be \"node\" or \"category\""),
    list(list(q, "gaussian", NULL, "quadratic"), "'mean' must be \"category\" or \"linear\""),
    list(list(iris, c(Species = "poisson")), "column Species is a factor, so its model must be \"categorical\""))
  for (case in cases)
    expect_error(suppressMessages(do.call(cols, case[[1]])), case[[2]])
})

test_that("one model for every column, however given, is today's module model", {
  word <- function(...) halvik:::.hv_columns_word(halvik:::.hv_columns(...))
  q <- quakes
  expect_identical(c(word(q), word(q, "poisson"), word(q, "gaussian", "category"), word(q, "exp")),
                   c("Gaus", "Pois", "Vgaus", "Exp"))
  expect_identical(word(q, rep("poisson", 5)), "Pois")
  expect_identical(word(q, c(mag = "gaussian"), c(lat = "category")), NA_character_)
  expect_identical(word(q, c(stations = "poisson")), NA_character_)
  # the search gives the same networks for the per-column spelling
  x <- two_node_data(300L)
  a <- hvSearch(x, model = c(a = "gaussian", b = "gaussian"), progress = FALSE)
  b <- hvSearch(x, progress = FALSE)
  expect_identical(without_call(a), without_call(b))
})
