# hvSearch on data whose columns carry models of their own: structures
# proposed on a Gaussian stand-in, fitted under the columns' models.

test_that("a search with a Poisson column fits every network under the columns' own models", {
  set.seed(1)
  q <- quakes[1:300, ]
  res <- hvSearch(q, model = c(stations = "poisson"), progress = FALSE)
  expect_identical(attr(res, "model"), "mixed")
  best <- hvBest(res)
  expect_identical(best@columns$model, c(rep("gaussian", 4), "poisson"))
  # the chosen network's figures against the enumeration
  x <- as.matrix(q)
  e <- mixed_expect(mixed_state(best), x)
  expect_equal(as.numeric(logLik(res)), e$loglik, tolerance = 1e-10)
  cats <- lengths(best@categories)
  tables <- sum(vapply(1:5, function(v) prod(cats[best@parents[[v]]]), 0) * (cats - 1))
  free <- tables + sum(cats[1:4]) + 4 + cats[5]
  fig <- summary(res)$table[summary(res)$best, ]
  expect_equal(fig$BIC, -2 * e$loglik + free * log(300), tolerance = 1e-10)
  expect_true(all(simulate(res, 50, seed = 1)$stations == round(simulate(res, 50, seed = 1)$stations)))
  out <- capture.output(print(res))
  expect_true(any(grepl("^Mixed-column mixture network search on 300 observations", out)))
})

test_that("a factor is categorical by default and predicted as a factor of its levels", {
  set.seed(2)
  ir <- iris[c(1:30, 51:80, 101:130), ]
  ir$Species[c(2, 40, 70)] <- NA
  expect_message(res <- hvSearch(ir, numCategories = 3L, progress = FALSE),
                 "column Species taken as categorical")
  best <- hvBest(res)
  expect_identical(best@columns$levels[[5]], levels(iris$Species))
  filled <- predict(res, ir)
  expect_true(is.factor(filled$Species) && !anyNA(filled$Species))
  expect_identical(levels(filled$Species), levels(iris$Species))
  # the masked rows go to their species: the clusters of iris are that clear
  expect_identical(as.character(filled$Species[c(2, 40, 70)]),
                   c("setosa", "versicolor", "virginica"))
  sim <- simulate(best, 20L, seed = 3)
  expect_identical(levels(sim$Species), levels(iris$Species))
  # a character column is categorical too, with its sorted values as levels
  ch <- transform(ir, Species = as.character(Species))
  res2 <- suppressMessages(hvSearch(ch, numCategories = 3L, progress = FALSE))
  expect_identical(hvBest(res2)@columns$levels[[5]], sort(unique(ch$Species[!is.na(ch$Species)])))
})

test_that("columns that fit no model are refused before searching, naming them", {
  q <- quakes[1:50, ]
  q2 <- transform(q, stations = stations + 0.5)
  expect_error(hvSearch(q2, model = c(stations = "poisson"), progress = FALSE),
               "column stations must hold non-negative whole numbers")
  one <- transform(q, g = factor("a"))
  expect_warning(suppressMessages(hvSearch(one, progress = FALSE)),
                 "categorical column g has a single level")
})

test_that("the order search takes mixed columns, and the climb's fits are the general EM's", {
  set.seed(3)
  ir <- iris[c(1:25, 51:75, 101:125), ]
  res <- suppressMessages(hvOrderSearch(ir, numCategories = 2L, maxParents = 1L, maxRounds = 1L))
  best <- hvBest(res)
  expect_identical(best@columns$model, c(rep("gaussian", 4), "categorical"))
  x <- halvik:::.hv_general_data(ir, best@columns)
  expect_equal(as.numeric(logLik(res)), mixed_expect(mixed_state(best), x)$loglik,
               tolerance = 1e-10)
  # a brief fit of a moved structure: 3 EM steps from the carried tables
  fitter <- halvik:::.hv_general_fitter(x, list(tol = 1e-8, maxIter = 1000L),
                                        halvik:::.hv_column_floors(x, best@columns))
  moved <- lapply(best@parents, as.integer)
  moved[[5]] <- unique(c(moved[[5]], if (4L %in% moved[[5]]) 3L else 4L))
  got <- fitter$fit(list(moved), list(halvik:::.hv_em_fitted(best)), quick = TRUE)[[1]]
  s <- mixed_state(halvik:::.hv_restructure(best, moved, "mixed"))
  for (i in 1:3) s <- mixed_step(s, x)
  expect_equal(mixed_state(got$model)$params, s$params, tolerance = 1e-10)
  expect_equal(got$loglik, mixed_expect(s, x)$loglik, tolerance = 1e-10)
})

test_that("a Gaussian column of two values beside a categorical one collapses with a warning, not an error", {
  # The stand-in's fit of vs (0s and 1s) collapses onto its category
  # means; the general fits must still start from it and say why their
  # figures cannot be trusted.
  set.seed(1)
  d <- mtcars[, c("mpg", "cyl", "vs", "wt")]
  d$cyl <- factor(d$cyl)
  expect_warning(res <- suppressMessages(hvSearch(d, 3L, progress = FALSE)),
                 "variance of vs \\(onto 0, 1\\) collapsed")
  fig <- attr(res, "figures")
  expect_true(all(fig$collapsed == "vs") && all(is.na(fig$BIC)))
  expect_true(all(is.finite(fig$observed)))
})

test_that("several starts are ranked on their fits under the columns' own models", {
  # On these rows the stand-in's Gaussian figures prefer, at some
  # complexity, a start whose fit is worse than another start's.
  set.seed(1)
  d <- simulate(mixed_fixture(), 80L)
  model <- c(b = "poisson", d = "exponential")
  tol <- 1e-6
  set.seed(1)
  res <- suppressMessages(hvSearch(d, model = model, starts = 4L, climb = FALSE, progress = FALSE,
                                   refine = list(tol = tol, accelerate = FALSE)))
  # the same stand-in search, its starts' networks fitted by EM written out
  cols <- res[[1]]@columns
  x <- halvik:::.hv_general_data(d, cols)
  xs <- halvik:::.hv_standin(x, cols)
  attr(xs, "idx") <- NULL
  set.seed(1)
  st <- suppressWarnings(hvSearch(xs, starts = 4L, refine = FALSE, climb = FALSE,
                                  progress = FALSE))
  fitted_loglik <- function(standin) {
    s <- mixed_step(mixed_state(halvik:::.hv_general_from(standin, cols, x, xs)), x)
    repeat {
      last <- s$loglik
      s <- mixed_step(s, x)
      if (abs(s$loglik - last) <= tol * abs(s$loglik))
        return(s$loglik)
    }
  }
  every <- unlist(attr(st, "starts"), recursive = FALSE)
  key <- vapply(every, halvik:::.hv_rival_key, "")
  expect_length(res, length(st))
  gain <- vapply(seq_along(st), function(i) {
    rivals <- which(key == halvik:::.hv_rival_key(st[[i]]))
    ll <- vapply(every[rivals], fitted_loglik, 0)
    expect_equal(hvFitInfo(res[[i]])$loglik, max(ll), tolerance = 1e-6)
    # the stand-in's own choice among them
    max(ll) - ll[vapply(every[rivals], identical, NA, st[[i]])][1]
  }, 0)
  expect_true(all(gain >= 0) && any(gain > 1))
  # their ICL: BIC plus twice the entropy of the enumerated posterior
  entropy <- vapply(res, function(g) {
    p <- mixed_expect(mixed_state(g), x)$post
    -sum(p[p > 0] * log(p[p > 0]))
  }, 0)
  fig <- halvik:::.hv_figures_for(res, "ICL")
  expect_equal(fig$ICL, fig$BIC + 2 * entropy, tolerance = 1e-10)
})

test_that("the starts' fits are ranked by the criterion in force, and an unfitted choice stands", {
  # two rivals of one place: the fixture, and the fixture with sharpened
  # tables, whose likelihood is lower but which is far surer of its
  # categories (BIC prefers the first, ICL the second)
  net <- mixed_fixture()
  sharp <- net
  sharp@probabilities <- rapply(net@probabilities, function(p) p^3 / sum(p^3), how = "replace")
  set.seed(3)
  x <- halvik:::.hv_general_data(simulate(net, 60L), net@columns)
  truth <- lapply(list(net, sharp), function(g) {
    e <- mixed_expect(mixed_state(g), x)
    p <- e$post[e$post > 0]
    c(BIC = -2 * e$loglik + g@complexity * log(nrow(x)),
      ICL = -2 * e$loglik + g@complexity * log(nrow(x)) - 2 * sum(p * log(p)))
  })
  fit_with <- function(loglik) function(g) {
    k <- if (identical(g@probabilities, net@probabilities)) 1L else 2L
    attr(g@likelihood, "fit") <- list(loglik = loglik[k])
    g
  }
  ll <- vapply(truth, function(t) -(t[["BIC"]] - net@complexity * log(nrow(x))) / 2, 0)
  found <- structure(list(net), starts = list(list(net), list(sharp)))
  for (criterion in c("BIC", "ICL")) {
    best <- which.min(vapply(truth, `[[`, 0, criterion))
    out <- halvik:::.hv_general_rivals(found, fit_with(ll), criterion, x)
    expect_identical(out$found[[1]]@probabilities, list(net, sharp)[[best]]@probabilities)
  }
  expect_false(identical(which.min(vapply(truth, `[[`, 0, "BIC")),
                         which.min(vapply(truth, `[[`, 0, "ICL"))))
  # no rival can be fitted and none is the stand-in's choice itself
  place <- net
  place@probabilities[[1]] <- c(0.5, 0.5)
  lone <- structure(list(place), starts = list(list(net), list(sharp)))
  out <- halvik:::.hv_general_rivals(lone, fit_with(c(NA, NA)), "BIC", x)
  expect_identical(out$found[[1]], place)
  expect_identical(out$nets[[1]]@probabilities, place@probabilities)
})

test_that("ICL of networks with a level of probability 0 is finite and above BIC", {
  # a level that a category never takes has evidence -Inf there, under a
  # posterior of 0: the entropy must leave that term out, not make it NaN
  set.seed(1)
  res <- hvSearch(iris, numCategories = 3L, maxParents = 1L, model = c(Species = "categorical"),
                  criterion = "ICL", progress = FALSE)
  tab <- summary(res)$table
  expect_true(all(is.finite(tab$ICL)))
  expect_true(all(tab$ICL >= tab$BIC - 1e-8))
})
