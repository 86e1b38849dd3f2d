# The search that scores linear families: each candidate set's score, and
# the networks one iteration builds from them, against plain R (the
# posteriors by enumeration of every hidden configuration, each category's
# least squares by lm.wfit, every choice of sets enumerated).

# Three nodes A -> B -> C, A -> C with slopes per category; `ab` scales
# the slopes of B on A (small: C's parents beat B's).
linear_search_fixture <- function(ab = 1) {
  set.seed(7)
  n <- 400L
  h <- sample(2L, n, TRUE)
  a <- rnorm(n, c(0, 3)[h])
  b <- rnorm(n, c(1, -1)[h] + ab * c(0.8, -0.5)[h] * a, 0.7)
  cc <- rnorm(n, 1.5 * b - 0.3 * a + c(0, 2)[h])
  X <- cbind(A = a, B = b, C = cc)
  r <- suppressWarnings(hvSearch(X, numCategories = 2L, mean = "linear", emIterations = 3L,
                                 progress = FALSE, refine = FALSE, climb = FALSE))
  # the network of the most arcs: every node's evidence depends on others
  net <- r[[which.max(vapply(unclass(r), function(g) sum(lengths(g@parents)), 0))]]
  x <- halvik:::.hv_general_data(X, net@columns)
  space <- halvik:::.hv_order_space(1:3, NULL, list(), 2L)
  list(net = net, x = x, sets = halvik:::.hv_linear_search_sets(1:3, space),
       floors = halvik:::.hv_column_floors(x, net@columns))
}

# Per row, the posterior over every configuration of the hidden categories
# (rows of `configs`) given every value, and the configurations' prior.
enum_linear_posterior <- function(net, x) {
  s <- em_state(net)
  configs <- as.matrix(expand.grid(lapply(s$cats, seq_len)))
  nodes <- seq_along(s$cats)
  prior <- exp(Reduce(`+`, lapply(nodes, function(v)
    log(s$tables[[v]][cbind(em_rows(configs, s$parents[[v]], s$cats), configs[, v])]))))
  ev <- halvik:::.hv_general_evidence(net, x)
  logw <- Reduce(`+`, lapply(nodes, function(v) ev[[v]][, configs[, v], drop = FALSE]))
  w <- exp(logw - apply(logw, 1, max)) * rep(prior, each = nrow(x))
  list(configs = configs, prior = prior, ev = ev, post = w / rowSums(w), cats = s$cats)
}

# The counts of a family (parents..., node): each row's posterior over its
# members' categories from their prior and their own evidence alone.
enum_family_counts <- function(e, family) {
  key <- as.vector(em_rows(e$configs, family, e$cats))
  M <- prod(e$cats[family])
  prior <- vapply(seq_len(M), function(m) sum(e$prior[key == m]), 0)
  first <- e$configs[match(seq_len(M), key), family, drop = FALSE]
  w <- matrix(prior, nrow(e$ev[[1]]), M, byrow = TRUE)
  for (i in seq_along(family))
    w <- w * exp(e$ev[[family[i]]][, first[, i], drop = FALSE])
  colSums(w / rowSums(w))
}

# The score of node v with parents `set`: its table's part from the counts
# plus the weighted log-likelihood of lm.wfit per category, one variance
# pooled over the categories.
enum_family_score <- function(e, x, v, set) {
  u <- matrix(enum_family_counts(e, c(set, v)), ncol = e$cats[v], byrow = TRUE)
  table <- sum(u * log(u)) - sum(rowSums(u) * log(rowSums(u)))
  w <- vapply(seq_len(e$cats[v]), function(k) rowSums(e$post[, e$configs[, v] == k]), numeric(nrow(x)))
  design <- cbind(1, x[, set, drop = FALSE])
  res <- vapply(seq_len(ncol(w)), function(k) lm.wfit(design, x[, v], w[, k])$residuals,
                numeric(nrow(x)))
  variance <- sum(w * res^2) / sum(w)
  table + sum(w * dnorm(res, 0, sqrt(variance), log = TRUE))
}

test_that("family counts are the enumerated posteriors of the family's members, on any threads", {
  f <- linear_search_fixture()
  e <- enum_linear_posterior(f$net, f$x)
  fams <- list(3L, c(1L, 3L), c(1L, 2L, 3L), c(2L, 1L))
  part <- halvik:::.hv_categorical_part(f$net)
  got <- on_threads(4L, .Call(halvik:::hvFamilyCountsC, part, e$ev, fams))
  expect_identical(got, on_threads(1L, .Call(halvik:::hvFamilyCountsC, part, e$ev, fams)))
  for (i in seq_along(fams))
    expect_equal(got[[i]], enum_family_counts(e, fams[[i]]), tolerance = 1e-10)
  expect_error(.Call(halvik:::hvFamilyCountsC, part, e$ev, list(4L)), "outside 1..3")
})

test_that("one iteration scores every set as plain R does and keeps the best of each complexity", {
  for (ab in c(1, 0.05)) {
    f <- linear_search_fixture(ab)
    e <- enum_linear_posterior(f$net, f$x)
    fam <- halvik:::.hv_linear_search_families(f$net, f$x, f$sets, f$floors)
    want <- lapply(1:3, function(v) vapply(f$sets[[v]], function(s)
      enum_family_score(e, f$x, v, s), 0))
    for (v in 1:3)
      expect_equal(fam[[v]]$score, want[[v]], tolerance = 1e-9)
    it <- on_threads(4L, halvik:::.hv_linear_iterate(f$net, f$x, f$sets, 1:3, f$floors, Inf))
    expect_identical(it, on_threads(1L, halvik:::.hv_linear_iterate(f$net, f$x, f$sets, 1:3,
                                                                    f$floors, Inf)))
    # every network that gives each node no parents or its best set of one
    # size, enumerated: the best score of each complexity
    options <- lapply(1:3, function(v) {
      size <- lengths(f$sets[[v]])
      c(1L, vapply(setdiff(unique(size), 0L), function(s)
        which(size == s)[which.max(want[[v]][size == s])], 1L))
    })
    combos <- as.matrix(expand.grid(options))
    ll <- apply(combos, 1, function(k) sum(vapply(1:3, function(v) want[[v]][k[v]], 0)))
    cx <- apply(combos, 1, function(k) sum(vapply(1:3, function(v) fam[[v]]$df[k[v]], 0)))
    best <- tapply(ll, cx, max)
    expect_equal(it$cx, as.numeric(names(best)))
    expect_equal(it$ll, unname(as.vector(best)), tolerance = 1e-9)
    for (i in seq_along(it$ll)) {
      hit <- which(cx == it$cx[i] & abs(ll - it$ll[i]) < 1e-6 * abs(ll))
      expect_true(any(apply(combos[hit, , drop = FALSE], 1, function(k) all(k == it$choice[i, ]))))
    }
  }
})

test_that("a searched network whose fit fails is reported unfitted, not with the start's figures", {
  set.seed(2)
  n <- 300
  h <- sample(2, n, TRUE)
  a <- rnorm(n, c(0, 3)[h])
  b <- a + rnorm(n)
  c <- b - a + rnorm(n, c(0, 2)[h])
  d <- c + b + rnorm(n)
  e <- d - c + rnorm(n)
  # a budget that the start's tree fits in and the larger networks' do not
  with_options(list(halvik.exactBudget = 24),
               expect_warning(res <- hvSearch(data.frame(a, b, c, d, e), mean = "linear",
                                              numCategories = 2L, progress = FALSE,
                                              climb = FALSE),
                              "could not be fitted"))
  tab <- summary(res)$table
  unfitted <- is.na(tab$BIC)
  expect_true(any(unfitted) && any(!unfitted))
  # each unfitted network keeps a log-likelihood of its own
  expect_false(any(duplicated(tab$loglik[unfitted])))
})
