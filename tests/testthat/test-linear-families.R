# The weighted least squares of linear-mean families in one compiled pass,
# and the one-category networks the search builds from them.

test_that("each family's fit per category is lm.wfit's, its log-likelihood the plain sum", {
  set.seed(11)
  n <- 3000L
  X <- matrix(rnorm(n * 4L), n, 4L)
  X[, 3] <- 10 + 1e3 * X[, 3]  # far from 0 and from the others' scale
  y <- drop(2 + X %*% c(0.5, -1, 1e-3, 0) + rnorm(n))
  y[c(5L, 70L)] <- NA
  W <- cbind(runif(n), rbeta(n, 0.3, 2), 0)
  W[1:100, 1] <- 0
  W[1:8, 3] <- 1  # a category of seven rows with values (row 5 has none)
  sets <- list(integer(0), 2L, c(3L, 1L), c(1L, 2L, 4L))
  seen <- !is.na(y)
  for (perCategory in c(FALSE, TRUE)) {
    got <- on_threads(4L, halvik:::.hv_linear_fits(y, X, W, sets, perCategory))
    expect_identical(got, on_threads(1L, halvik:::.hv_linear_fits(y, X, W, sets, perCategory)))
    expect_equal(got$weight, colSums(W[seen, ]))
    for (s in seq_along(sets)) {
      design <- cbind(1, X[seen, sets[[s]], drop = FALSE])
      fits <- lapply(1:3, function(k) lm.wfit(design, y[seen], W[seen, k]))
      expect_true(all(got$fitted[, s]))
      for (k in 1:3) {
        expect_equal(got$coef[[s]][k, ], unname(fits[[k]]$coefficients), tolerance = 1e-9)
        expect_equal(got$rss[k, s], sum(W[seen, k] * fits[[k]]$residuals^2), tolerance = 1e-9)
      }
      r <- vapply(fits, function(f) f$residuals, numeric(sum(seen)))
      sq <- colSums(W[seen, ] * r^2)
      v <- if (perCategory) sq / colSums(W[seen, ]) else rep(sum(sq) / sum(W[seen, ]), 3)
      dens <- W[seen, ] * dnorm(r, 0, rep(sqrt(v), each = sum(seen)), log = TRUE)
      expect_equal(got$loglik[s], sum(dens[W[seen, ] > 0]), tolerance = 1e-10)
    }
  }
  # a member that repeats another is a singular design in every category
  twice <- halvik:::.hv_linear_fits(y, cbind(X[, 1], 2 * X[, 1]), W[, 1:2], list(1:2))
  expect_false(any(twice$fitted))
  expect_true(is.na(twice$loglik))
  expect_error(halvik:::.hv_linear_fits(y, X, W, list(5L)), "outside 1..4")
})

# Every structure over `p` nodes in which node v's parents (at most `most`)
# come from `allowed(v)`, acyclic, scored by lm() per node: the best
# log-likelihood for every number of arcs.
enumerated_best <- function(d, allowed, most) {
  p <- ncol(d)
  options <- lapply(seq_len(p), function(v) {
    a <- allowed(v)
    unlist(lapply(0:min(most, length(a)), function(s)
      if (s == 0) list(integer(0)) else utils::combn(a, s, simplify = FALSE)), recursive = FALSE)
  })
  node_ll <- lapply(seq_len(p), function(v) vapply(options[[v]], function(pa) {
    f <- lm.fit(cbind(1, as.matrix(d[, pa, drop = FALSE])), d[[v]])
    sum(dnorm(f$residuals, 0, sqrt(mean(f$residuals^2)), log = TRUE))
  }, 0))
  grid <- as.matrix(expand.grid(lapply(options, seq_along)))
  acyclic <- apply(grid, 1, function(g) {
    pa <- Map(function(o, i) o[[i]], options, g)
    left <- seq_len(p)
    while (length(left)) {
      free <- left[vapply(left, function(v) !any(pa[[v]] %in% left), NA)]
      if (!length(free)) return(FALSE)
      left <- setdiff(left, free)
    }
    TRUE
  })
  grid <- grid[acyclic, , drop = FALSE]
  ll <- rowSums(vapply(seq_len(p), function(v) node_ll[[v]][grid[, v]], numeric(nrow(grid))))
  arcs <- rowSums(vapply(seq_len(p), function(v) lengths(options[[v]])[grid[, v]],
                         numeric(nrow(grid))))
  tapply(ll, arcs, max)
}

lm_loglik <- function(d, parents) {
  sum(vapply(seq_along(parents), function(v) {
    f <- lm.fit(cbind(1, as.matrix(d[, parents[[v]], drop = FALSE])), d[[v]])
    sum(dnorm(f$residuals, 0, sqrt(mean(f$residuals^2)), log = TRUE))
  }, 0))
}

test_that("the one-category ladder of an order is the best network of every size, and the climbed order the best of all", {
  set.seed(12)
  n <- 400L
  a <- rnorm(n)
  b <- rnorm(n)
  c <- a - b + rnorm(n, sd = 0.7)
  e <- 0.8 * c + rnorm(n)
  d <- data.frame(e = e, c = c, b = b, a = a)  # the arcs run against the column order
  cols <- halvik:::.hv_columns(d, mean = "linear")
  x <- as.matrix(d)
  # a fixed order: the column order
  ordered <- halvik:::.hv_order_space(1:4, NULL, list(), 2L)
  ladder <- halvik:::.hv_linear_candidates(x, cols, ordered, list(), "BIC")
  want <- enumerated_best(d, function(v) seq_len(v - 1L), 2L)
  arcs <- vapply(ladder, function(pa) sum(lengths(pa)), 0)
  expect_identical(as.numeric(names(want)), arcs)
  expect_equal(vapply(ladder, function(pa) lm_loglik(d, pa), 0), unname(c(want)),
               tolerance = 1e-10)
  # any order, climbed from the column order (and its reverse): the
  # BIC-best of every structure
  free <- halvik:::.hv_climb_space(4L, maxParents = 2L)
  climbed <- halvik:::.hv_linear_candidates(x, cols, free, list(1:4), "BIC")
  all_best <- enumerated_best(d, function(v) setdiff(1:4, v), 2L)
  bic <- function(ll, arcs) -2 * ll + (arcs + 8) * log(n)
  got <- vapply(climbed, function(pa) bic(lm_loglik(d, pa), sum(lengths(pa))), 0)
  expect_equal(min(got), min(bic(all_best, as.numeric(names(all_best)))), tolerance = 1e-10)
})

test_that("the order climb takes the moves a climb over every reordering takes", {
  # a climb written plainly: each step sums every node's best family
  # (scored by lm.fit) over every order one move away
  set.seed(21)
  n <- 300L
  x <- matrix(rnorm(n * 7L), n, 7L)
  x[, 3] <- x[, 3] + x[, 6] - x[, 1]
  x[, 5] <- x[, 5] + 0.8 * x[, 3]
  x[, 2] <- x[, 2] + x[, 5] + 0.5 * x[, 7]
  x[, 4] <- x[, 4] - 0.6 * x[, 2]
  d <- as.data.frame(x)
  cols <- halvik:::.hv_columns(d, mean = "linear")
  allowed <- matrix(TRUE, 7L, 7L)
  allowed[5, 2] <- FALSE
  required <- matrix(FALSE, 7L, 7L)
  required[7, 2] <- TRUE
  space <- halvik:::.hv_climb_space(7L, allowed, required, maxParents = 2L)
  cost <- function(ll, k) -2 * ll + log(n) * k
  sets <- lapply(1:7, function(v) {
    free <- setdiff(which(allowed[, v]), c(v, which(required[, v])))
    c(list(integer(0)), as.list(free), combn(free, 2L, simplify = FALSE))
  })
  sets[[2]] <- lapply(sets[[2]][lengths(sets[[2]]) < 2L], function(s) sort(c(s, 7L)))
  score <- lapply(1:7, function(v) vapply(sets[[v]], function(s) {
    r <- lm.fit(cbind(1, x[, s, drop = FALSE]), x[, v])$residuals
    cost(sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE)), length(s))
  }, 0))
  total <- function(ord) sum(vapply(seq_along(ord), function(i) {
    v <- ord[i]
    ok <- vapply(sets[[v]], function(s) all(s %in% ord[seq_len(i - 1L)]), NA)
    min(Inf, score[[v]][ok])
  }, 0))
  ord <- 7:1
  now <- total(ord)
  repeat {
    moves <- unlist(lapply(1:7, function(i) lapply(setdiff(1:7, i), function(j)
      append(ord[-i], ord[i], after = j - 1L))), recursive = FALSE)
    got <- vapply(moves, total, 0)
    if (!(min(got) < now - 1e-9 * abs(now)))
      break
    ord <- moves[[which.min(got)]]
    now <- min(got)
  }
  fam <- halvik:::.hv_linear_families(x, cols, space)
  climbed <- halvik:::.hv_climb_order(fam, 7:1, cost)
  expect_identical(climbed$order, ord)
  expect_equal(climbed$cost, now, tolerance = 1e-9)
  expect_gt(climbed$moves, 2L)
})

test_that("a linear mean's log-densities per category are dnorm's, 0 for a missing value", {
  set.seed(13)
  n <- 9000L  # more than one block of rows
  X <- matrix(rnorm(2 * n), n, 2L)
  y <- rnorm(n)
  y[3] <- NA
  X[7, 2] <- NA
  coef <- rbind(c(1, 0.5, -2), c(-1, 0, 3))
  for (v in list(2, c(0.5, 4))) {
    got <- on_threads(4L, halvik:::.hv_column_logdens(y, "gaussian",
                                                      list(mean = coef[, 1], slopes = coef[, -1],
                                                           variance = v), X))
    expect_identical(got, on_threads(1L, halvik:::.hv_column_logdens(
      y, "gaussian", list(mean = coef[, 1], slopes = coef[, -1], variance = v), X)))
    want <- vapply(1:2, function(k) dnorm(y, coef[k, 1] + X %*% coef[k, -1],
                                          sqrt(rep_len(v, 2)[k]), log = TRUE), numeric(n))
    want[3, ] <- 0
    expect_equal(got, want, tolerance = 1e-12)
  }
})
