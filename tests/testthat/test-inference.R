# Inference given the observations, checked against plain enumeration of
# every configuration of the hidden categories.

# Random nested probability list of a node with `K` categories whose
# parents have `parentCats` categories (first parent outermost).
random_table <- function(K, parentCats) {
  if (length(parentCats) == 0L) {
    p <- runif(K, 0.2, 1)
    return(p / sum(p))
  }
  lapply(seq_len(parentCats[1]), function(i) random_table(K, parentCats[-1]))
}

# A network of the model with random tables: by default five nodes whose
# moral graph has cycles (1 -> 3 <- 2, 1 -> 4 <- 3, 5 a child of 2 and 4)
# and a sixth apart from them.
loop_net <- function(model, seed = 1L, cats = c(2L, 3L, 2L, 2L, 3L, 2L),
                     parents = list(NULL, NULL, c(1L, 2L), c(1L, 3L), c(2L, 4L), NULL)) {
  set.seed(seed)
  probs <- lapply(seq_along(cats), function(v) random_table(cats[v], cats[parents[[v]]]))
  # well separated category means of each node
  start <- switch(model, Gaus = 0, Vgaus = 0, Pois = 1, Exp = 0.4)
  step <- switch(model, Gaus = 3, Vgaus = 3, Pois = 5, Exp = 2.5)
  betas <- lapply(seq_along(cats), function(v)
    sort(start * runif(1, 0.5, 2) + step * cumsum(runif(cats[v], 0.5, 1.5)) - step / 2))
  # a variance per category: spreads from narrow to three times wider
  variances <- if (model == "Vgaus") lapply(cats, function(K) runif(K, 0.2, 3))
  hv_fixture(parents = parents, probabilities = probs, betas = betas,
             sigmas = if (model == "Gaus") runif(length(cats), 0.5, 2) else rep(0, length(cats)),
             nodes = letters[seq_along(cats)], model = model, variances = variances)
}

# Variances of node v's categories k (a vector of category numbers).
node_variance <- function(net, v, k) {
  if (net@model == "Vgaus") net@variances[[v]][k] else rep(net@sigmas[v], length(k))
}

# Row `v`'s probability of category `k` given the parents' categories.
table_entry <- function(net, v, k, config) {
  el <- net@probabilities[[v]]
  for (p in net@parents[[v]])
    el <- el[[config[p]]]
  el[[k]]
}

# Log-density of each of a node's categories less that of category r,
# written so that the difference survives values far out.
log_ratio <- function(model, x, beta, sigma2, r) {
  switch(model,
    Gaus = (beta - beta[r]) * ((x - beta) + (x - beta[r])) / (2 * sigma2),
    # a variance per category: sigma2 holds one per category
    Vgaus = -0.5 * log(sigma2 / sigma2[r]) - (x - beta)^2 / (2 * sigma2) +
      (x - beta[r])^2 / (2 * sigma2[r]),
    Pois = x * (log(beta) - log(beta[r])) - (beta - beta[r]),
    Exp = -x * (1 / beta - 1 / beta[r]) - (log(beta) - log(beta[r])))
}

# Log-likelihood, posteriors and posterior means of every observation (rows
# of `x`) by summing over all configurations, in log space: each observed
# value enters as its log-density ratios to its most probable category,
# whose own log-density joins the log-likelihood apart.
enumerate <- function(net, x, model) {
  cats <- lengths(net@categories)
  configs <- as.matrix(expand.grid(lapply(cats, seq_len)))
  n <- nrow(x)
  logprior <- apply(configs, 1, function(cf)
    sum(log(vapply(seq_along(cats), function(v) table_entry(net, v, cf[v], cf), numeric(1)))))
  loglik <- numeric(n)
  post <- lapply(cats, function(K) matrix(0, n, K))
  for (j in seq_len(n)) {
    l <- logprior
    apart <- 0
    for (v in seq_along(cats))
      if (!is.na(x[j, v])) {
        beta <- net@betas[[v]]
        s2 <- node_variance(net, v, seq_along(beta))
        top <- which.max(log_ratio(model, x[j, v], beta, s2, 1L))
        apart <- apart + em_log_density(model, x[j, v], beta[top], s2[top])
        l <- l + log_ratio(model, x[j, v], beta, s2, top)[configs[, v]]
      }
    top <- max(l)
    w <- exp(l - top)
    loglik[j] <- apart + top + log(sum(w))
    for (v in seq_along(cats))
      post[[v]][j, ] <- tapply(w, factor(configs[, v], levels = seq_len(cats[v])), sum) / sum(w)
  }
  means <- vapply(seq_along(cats), function(v) post[[v]] %*% net@betas[[v]], numeric(n))
  list(loglik = loglik, post = post, means = matrix(means, n))
}

# Simulated rows of `net` with about a third of the values masked, one row
# with nothing observed and one with everything.
masked_data <- function(net, n = 40L, seed = 2L) {
  set.seed(seed)
  x <- hvSimulate(net, n)
  x[matrix(runif(length(x)) < 0.35, nrow(x))] <- NA
  x[1, ] <- NA
  x[2, ] <- hvSimulate(net, 1)
  x
}

rel_diff <- function(a, b) max(abs(a - b) / pmax(1, abs(b)))

test_that("log-likelihood, posteriors and predictions agree with enumeration", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- loop_net(model)
    x <- masked_data(net)
    ref <- enumerate(net, x, model)
    per <- logLik(net, x, perObservation = TRUE)
    expect_lt(rel_diff(per, ref$loglik), 1e-10)
    expect_identical(per[[1]], 0)
    ll <- logLik(net, x)
    expect_s3_class(ll, "logLik")
    expect_lt(rel_diff(as.numeric(ll), sum(ref$loglik)), 1e-10)
    expect_identical(attr(ll, "nobs"), sum(rowSums(!is.na(x)) > 0))
    post <- hvPosterior(net, x)
    expect_identical(names(post), net@nodes)
    for (v in seq_along(post))
      expect_lt(max(abs(post[[v]] - ref$post[[v]])), 1e-10)
    filled <- predict(net, x)
    miss <- is.na(x)
    expect_false(anyNA(filled))
    expect_identical(filled[!miss], x[!miss])
    expect_lt(rel_diff(filled[miss], ref$means[miss]), 1e-10)
    cls <- predict(net, x, type = "class")
    expect_identical(unname(lapply(cls, as.integer)),
                     unname(lapply(ref$post, function(p) max.col(p, "first"))))
    expect_identical(predict(net, x, type = "posterior"), post)
  }
})

test_that("logLik, posteriors and predictions are bit-identical on any thread count", {
  # more blocks than threads, each with missing values and a row without
  # any; the first rows are checked against enumeration
  for (model in c("Gaus", "Pois")) {
    net <- loop_net(model)
    x <- masked_data(net, n = 2000L)
    run <- function(threads) on_threads(threads, list(
      logLik(net, x, perObservation = TRUE), hvPosterior(net, x), predict(net, x),
      predict(net, x, type = "class")))
    one <- run(1L)
    expect_identical(run(3L), one, info = model)
    expect_identical(run(4L), one, info = model)
    ref <- enumerate(net, x[1:40, ], model)
    expect_lt(rel_diff(one[[1]][1:40], ref$loglik), 1e-10)
  }
})

test_that("random structures agree with enumeration", {
  for (seed in 1:6) {
    set.seed(100 + seed)
    model <- if (seed %% 2L) "Gaus" else "Vgaus"
    parents <- lapply(1:6, function(v)
      if (v > 1 && runif(1) < 0.8) sort(unique(sample(v - 1, min(v - 1, 2), replace = TRUE))))
    net <- loop_net(model, seed, cats = sample(2:3, 6, replace = TRUE), parents = parents)
    x <- masked_data(net, n = 15L, seed = seed)
    ref <- enumerate(net, x, model)
    expect_lt(rel_diff(logLik(net, x, perObservation = TRUE), ref$loglik), 1e-10)
    post <- hvPosterior(net, x)
    expect_lt(max(mapply(function(p, q) max(abs(p - q)), post, ref$post)), 1e-10)
  }
})

test_that("a network without edges scores each node's mixture on its own", {
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- loop_net(model, cats = c(2L, 3L, 1L), parents = list(NULL, NULL, NULL))
    x <- masked_data(net, n = 30L)
    mix <- vapply(1:3, function(v) {
      dens <- vapply(seq_along(net@betas[[v]]), function(k)
        exp(em_log_density(model, x[, v], net@betas[[v]][k], node_variance(net, v, k))),
        numeric(nrow(x)))
      ifelse(is.na(x[, v]), 0, log(drop(matrix(dens, nrow(x)) %*% net@probabilities[[v]])))
    }, numeric(nrow(x)))
    expect_lt(rel_diff(logLik(net, x, perObservation = TRUE), rowSums(mix)), 1e-10)
  }
})

test_that("a value 60 standard deviations out keeps a finite log-likelihood", {
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
                    betas = list(c(0, 5), c(-3, 3)), sigmas = c(1, 4), nodes = c("a", "b"))
  x <- rbind(c(65, NA), c(-60, 123), c(NA, -240), c(2, 1))
  colnames(x) <- c("a", "b")
  per <- logLik(net, x, perObservation = TRUE)
  expect_true(all(is.finite(per)))
  ref <- enumerate(net, x, "Gaus")
  expect_lt(rel_diff(per, ref$loglik), 1e-10)
  post <- hvPosterior(net, x)
  for (v in 1:2)
    expect_lt(max(abs(post[[v]] - ref$post[[v]])), 1e-10)
  pois <- loop_net("Pois")
  y <- matrix(c(2000, NA, 1, NA, 0, 3), 1, dimnames = list(NULL, pois@nodes))
  expect_lt(rel_diff(logLik(pois, y, perObservation = TRUE), enumerate(pois, y, "Pois")$loglik),
            1e-10)
})

test_that("values far out get the posteriors and predictions of log-space enumeration", {
  # Near 1e150 every category's Gaussian log-density rounds to the same
  # number; the posterior still puts the mass where the means say.
  far <- list(
    "1e3" = c(1e3, -2e3, NA, 1.5e3, NA, -1e3),
    "1e50" = c(1e50, NA, -3e50, 2e50, 1e50, NA),
    "1e150" = c(1e150, -1e150, NA, 2e150, NA, 1e150),
    "mixed" = c(1e150, 2, NA, 1e3, -1e50, 0.5),
    "mixed, one value far" = c(NA, 1, 5, NA, 1e150, NA))
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    net <- loop_net(model)
    for (case in names(far)) {
      row <- far[[case]]
      if (!(model %in% c("Gaus", "Vgaus"))) row <- round(abs(row))
      x <- matrix(row, 1, dimnames = list(NULL, net@nodes))
      ref <- enumerate(net, x, model)
      info <- paste(model, case)
      ll <- logLik(net, x, perObservation = TRUE)
      expect_true(is.finite(ll), info = info)
      expect_lt(rel_diff(ll, ref$loglik), 1e-10)
      post <- hvPosterior(net, x)
      expect_lt(max(mapply(function(p, q) max(abs(p - q)), post, ref$post)), 1e-10, label = info)
      miss <- is.na(x)
      expect_lt(rel_diff(predict(net, x)[miss], ref$means[miss]), 1e-10, label = info)
      expect_identical(unname(vapply(predict(net, x, type = "class"), as.integer, 1L)),
                       vapply(ref$post, function(p) max.col(p, "first"), integer(1)), info = info)
    }
  }
  # Evidence far out that the tables make conflict: each value's likeliest
  # category has the other's ruled out, so the scaled products underflow
  # and the row is worked again in log space.
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.5, 0.5), list(c(0, 1), c(0.5, 0.5))),
                    betas = list(c(0, 5), c(0, 5)), sigmas = c(1, 1), nodes = c("a", "b"))
  x <- cbind(a = c(-200, -20, -200, 1e150, NA), b = c(-200, -20, 1e3, -1e150, -300))
  ref <- enumerate(net, x, "Gaus")
  expect_lt(rel_diff(logLik(net, x, perObservation = TRUE), ref$loglik), 1e-10)
  expect_lt(max(mapply(function(p, q) max(abs(p - q)), hvPosterior(net, x), ref$post)), 1e-10)
  expect_lt(rel_diff(predict(net, x)[5, 1], ref$means[5, 1]), 1e-10)
  # The Gaussian posteriors do not change when values, means and standard
  # deviations are scaled together; the log-likelihood moves by the log of
  # the scale per observed value.
  net <- loop_net("Gaus")
  x <- masked_data(net, n = 10L)
  for (s in c(1e50, 1e150)) {
    big <- net
    big@betas <- lapply(net@betas, `*`, s)
    big@sigmas <- net@sigmas * s^2
    expect_lt(max(mapply(function(p, q) max(abs(p - q)), hvPosterior(big, x * s),
                         hvPosterior(net, x))), 1e-10)
    expect_lt(rel_diff(logLik(big, x * s, perObservation = TRUE),
                       logLik(net, x, perObservation = TRUE) - rowSums(!is.na(x)) * log(s)),
              1e-10)
  }
})

test_that("AIC, BIC and nobs follow from the log-likelihood and the network's complexity", {
  set.seed(4)
  res <- quiet_unsettled(hvSearch(iris[, 1:4], numCategories = 2L, maxParents = 2L,
                                  emIterations = 5L))
  net <- res[[length(res)]]
  ll <- logLik(net, iris[, 1:4])
  # the complexity the module computes for the network it wrote
  expect_identical(attr(ll, "df"), as.numeric(net@complexity))
  expect_identical(nobs(ll), 150L)
  expect_equal(BIC(ll), -2 * as.numeric(ll) + net@complexity * log(150), tolerance = 1e-12)
  expect_equal(AIC(ll), -2 * as.numeric(ll) + 2 * net@complexity, tolerance = 1e-12)
  x <- iris[, 1:4]
  x[1, ] <- NA
  expect_identical(nobs(net, x), 149L)
  expect_identical(attr(logLik(net, x), "nobs"), 149L)
})

test_that("method = \"parents\" is hvPredict, and the exact predictions use every observed value", {
  net <- loop_net("Gaus")
  x <- as.data.frame(masked_data(net))
  expect_identical(predict(net, x, method = "parents"), hvPredict(net, x))
  expect_s3_class(predict(net, x), "data.frame")
  # the node columns filled wherever they lie, the others kept as they are
  filled <- predict(net, as.matrix(x))
  wide <- cbind(extra = -(seq_len(nrow(x))), as.matrix(x)[, rev(names(x))])
  rownames(wide) <- paste0("r", seq_len(nrow(x)))
  got <- predict(net, wide)
  expect_identical(dimnames(got), dimnames(wide))
  expect_identical(got[, "extra"], wide[, "extra"])
  expect_identical(unname(got[, names(x)]), unname(filled))
  framed <- predict(net, data.frame(label = "a", x[, rev(names(x))]))
  expect_identical(framed$label, rep("a", nrow(x)))
  expect_identical(unname(as.matrix(framed[names(x)])), unname(filled))
  expect_error(predict(net, x, type = "class", method = "parents"), "only type = \"response\"")
  expect_error(predict(net), "'newdata' is needed")
  expect_error(logLik(net), "'data' is needed")
  expect_error(logLik(net, x, perObservation = NA), "'perObservation' must be")
  x$a[3] <- Inf
  expect_error(logLik(net, x), "'data' must not contain infinite values")
  counts <- loop_net("Pois")
  y <- masked_data(counts)
  y[3, 2] <- -1
  expect_error(predict(counts, y), "'newdata' must be non-negative for the Poisson model")
})

test_that("networks the densities do not cover are refused, naming the node", {
  net <- loop_net("Gaus")
  x <- masked_data(net)
  flat <- net
  flat@sigmas[3] <- 0
  expect_error(logLik(flat, x), "node c has no mean or no positive variance")
  bare <- net
  bare@betas <- list()
  bare@sigmas <- numeric(0)
  expect_error(hvPosterior(bare, x), "node a has no mean")
  expect_balanced(logLik(flat, x))
  expect_balanced(logLik(net, x))
})

test_that("a network too wide for exact inference is refused before anything is allocated", {
  # a 10 x 10 grid, each node a child of the nodes above and to its left,
  # with 10 categories: its clusters join about 11 nodes, 10^11 combinations
  side <- 10L
  id <- function(i, j) (i - 1L) * side + j
  parents <- vector("list", side^2)
  for (i in seq_len(side)) for (j in seq_len(side)) {
    pa <- c(if (i > 1L) id(i - 1L, j), if (j > 1L) id(i, j - 1L))
    if (length(pa)) parents[[id(i, j)]] <- pa
  }
  set.seed(6)
  probs <- lapply(parents, function(pa) random_table(10L, rep(10L, length(pa))))
  net <- hv_fixture(parents = parents, probabilities = probs,
                    betas = rep(list(as.numeric(1:10)), side^2), sigmas = rep(1, side^2))
  x <- matrix(1, 3, side^2, dimnames = list(NULL, net@nodes))
  # the memory guard, with the budget on cluster states lifted
  err <- expect_balanced(with_options(list(halvik.exactBudget = Inf), logLik(net, x)))
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "above the allocation limit")
  expect_match(conditionMessage(err), "the network's width is [0-9]+")
  expect_identical(netcounter(), 0L)
  # under the budget the plan refuses it first, with its width
  expect_error(logLik(net, x), "above the budget of 1e\\+05 states set by options\\(halvik.exactBudget\\): its width is [0-9]+")
})

test_that("a search result keeps its observations and can choose by observed-data BIC", {
  x <- as.matrix(iris[, 1:4])
  x[c(5, 77), 2] <- NA
  set.seed(8)
  res <- suppressWarnings(hvSearch(x, numCategories = 2L, maxParents = 2L, emIterations = 5L))
  kept <- attr(res, "data")
  expect_identical(unname(kept), unname(x))
  expect_identical(nobs(res), 150L)
  bic <- vapply(res, function(net) BIC(logLik(net, kept)), numeric(1))
  tab <- summary(res)$table
  expect_equal(tab$BIC, bic, tolerance = 1e-12)
  expect_identical(summary(res)$best, which.min(bic))
  expect_identical(summary(res, criterion = "score")$best, which.max(tab$score))
  expect_output(print(summary(res)), "best BIC")
  set.seed(8)
  byScore <- suppressWarnings(hvSearch(x, numCategories = 2L, maxParents = 2L, emIterations = 5L,
                                       criterion = "score"))
  expect_identical(summary(byScore)$best, which.max(tab$score))
  expect_identical(summary(byScore, criterion = "BIC")$best, which.min(bic))
  expect_equal(summary(res[2:3])$table$BIC, bic[2:3], tolerance = 1e-12)
  expect_error(summary(res, criterion = "aic"), "'criterion' must be")
  expect_error(hvSearch(x, criterion = "AICc"), "'criterion' must be")
})
