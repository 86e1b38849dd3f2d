# Networks whose columns carry models of their own, computed directly for
# the tests: every configuration of the hidden categories is enumerated and
# each observation's posterior over them computed from its observed
# values.  A network is a plain list: category counts, parents, tables
# (one row per parent configuration, the first parent slowest), models,
# variances ("node"/"category") and parameters (mean, variance, probs).

mixed_state <- function(net) {
  c(em_state(net)[c("cats", "parents", "tables")],
    list(models = net@columns$model, variance = net@columns$variance,
         params = net@columnParameters))
}

# Log-density of the values x of a node in category k.
mixed_density <- function(model, x, par, k) {
  switch(model,
    gaussian = dnorm(x, par$mean[k], sqrt(rep_len(par$variance, length(par$mean))[k]), log = TRUE),
    poisson = dpois(x, par$mean[k], log = TRUE),
    exponential = dexp(x, 1 / par$mean[k], log = TRUE),
    categorical = log(par$probs[k, x]))
}

# The enumeration (enum_expect) under the columns' own models.
mixed_expect <- function(s, x) {
  enum_expect(s, x, function(v, values, k) mixed_density(s$models[v], values, s$params[[v]], k))
}

# Node v's posterior over its categories, one row per observation.
mixed_node_posterior <- function(s, e, v) {
  sapply(seq_len(s$cats[v]), function(k) rowSums(e$post[, e$configs[, v] == k, drop = FALSE]))
}

# Node v's table re-estimated from the expected counts of the enumeration
# e, `rows` giving each configuration's row of the table; rows no
# configuration reaches keep their probabilities.
expected_table <- function(s, e, v, rows) {
  tab <- s$tables[[v]]
  counts <- matrix(0, nrow(tab), s$cats[v])
  for (j in seq_len(nrow(e$configs)))
    counts[rows[j], e$configs[j, v]] <- counts[rows[j], e$configs[j, v]] + sum(e$post[, j])
  keep <- rowSums(counts) > 0
  tab[keep, ] <- counts[keep, ] / rowSums(counts)[keep]
  tab
}

# One EM step on the rows of x, every estimate written out in sums.
mixed_step <- function(s, x) {
  e <- mixed_expect(s, x)
  for (v in seq_along(s$cats)) {
    K <- s$cats[v]
    s$tables[[v]] <- expected_table(s, e, v, e$rows[[v]])
    w <- mixed_node_posterior(s, e, v)
    seen <- !is.na(x[, v])
    w <- w[seen, , drop = FALSE]
    xv <- x[seen, v]
    par <- s$params[[v]]
    if (s$models[v] == "categorical") {
      for (k in seq_len(K))
        for (l in seq_len(ncol(par$probs)))
          par$probs[k, l] <- sum(w[xv == l, k]) / sum(w[, k])
    } else {
      par$mean <- vapply(seq_len(K), function(k) sum(w[, k] * xv) / sum(w[, k]), 0)
      if (s$models[v] == "gaussian") {
        sq <- vapply(seq_len(K), function(k) sum(w[, k] * (xv - par$mean[k])^2), 0)
        par$variance <- if (s$variance[v] == "category") sq / colSums(w) else sum(sq) / sum(w)
      }
    }
    s$params[[v]] <- par
  }
  s$loglik <- e$loglik
  s
}

# A small network of the four kinds of columns: a (Gaussian, 2 categories)
# -> b (Poisson, 2) and c (categorical with 3 levels, 3 categories); a, b
# -> d (exponential, 2).
mixed_fixture <- function(variance = "node") {
  cols <- suppressMessages(halvik:::.hv_columns(data.frame(a = 0, b = 0, c = factor("u", levels = c("u", "v", "w")),
                                          d = 1),
                               c(b = "poisson", d = "exponential"), c(a = variance)))
  tables <- new("hvNetwork", numnodes = 4L, nodes = cols$name, maxParents = 2L,
                parents = list(NULL, 1L, 1L, c(1L, 2L)), maxCategories = 3L,
                categories = list(c("A1", "A2"), c("B1", "B2"), c("C1", "C2", "C3"), c("D1", "D2")),
                probabilities = list(c(0.4, 0.6),
                                     list(c(0.8, 0.2), c(0.3, 0.7)),
                                     list(c(0.5, 0.3, 0.2), c(0.1, 0.2, 0.7)),
                                     list(list(c(0.9, 0.1), c(0.6, 0.4)),
                                          list(c(0.25, 0.75), c(0.05, 0.95)))))
  params <- list(list(mean = c(-1, 2), variance = if (variance == "node") 1.5 else c(0.7, 2)),
                 list(mean = c(1, 6)),
                 list(probs = rbind(c(0.7, 0.2, 0.1), c(0.2, 0.6, 0.2), c(0.05, 0.15, 0.8))),
                 list(mean = c(0.5, 4)))
  halvik:::.hv_general_network(tables, cols, params)
}

# A linear Gaussian network with one category per node over the columns of
# `d` (all Gaussian, linear means), with parents `parents`.
linear_network <- function(d, parents, K = 1L, variance = "node") {
  p <- ncol(d)
  cols <- halvik:::.hv_columns(d, "gaussian", variance, "linear")
  cats <- rep(K, p)
  probs <- lapply(seq_len(p), function(v) {
    rows <- prod(cats[parents[[v]]])
    halvik:::.hv_nest_table(rep(1 / K, rows * K), cats[parents[[v]]], K)
  })
  tables <- new("hvNetwork", numnodes = p, nodes = names(d), maxParents = max(lengths(parents)),
                parents = lapply(parents, function(pa) if (length(pa)) as.integer(pa)),
                maxCategories = K,
                categories = lapply(seq_len(p), function(v) paste0("C", seq_len(K))),
                probabilities = probs)
  params <- lapply(seq_len(p), function(v) {
    q <- length(parents[[v]])
    list(mean = seq_len(K) - 1 + mean(d[[v]]),
         slopes = matrix(0, K, q, dimnames = list(NULL, names(d)[parents[[v]]])),
         variance = rep(var(d[[v]]), if (variance == "node") 1 else K))
  })
  halvik:::.hv_general_network(tables, cols, params)
}
