# Linear means with missing values, computed directly for the tests: every
# configuration of all the hidden categories is enumerated; under each, the
# joint Gaussian of the Gaussian columns is built node by node from their
# conditionals in a parents-first order and marginalised to each row's
# observed values, evaluated through its Cholesky factor.  Other columns
# add their own density (mixed_density).  The state is mixed_state's with
# each node's linear parents.

linear_state <- function(net) {
  s <- mixed_state(net)
  s$linear <- lapply(seq_along(s$cats), function(v) halvik:::.hv_linear_parents(net, v))
  done <- logical(length(s$cats))
  s$order <- integer(0)
  while (!all(done)) {
    v <- which(!done & vapply(s$parents, function(pa) all(done[pa]), NA))[1]
    s$order <- c(s$order, v)
    done[v] <- TRUE
  }
  s
}

# Mean and covariance of every Gaussian column given the categories h.
linear_joint <- function(s, h) {
  p <- length(s$cats)
  mu <- numeric(p)
  S <- matrix(0, p, p)
  for (v in s$order) {
    if (s$models[v] != "gaussian")
      next
    par <- s$params[[v]]
    k <- h[v]
    pa <- s$linear[[v]]
    b <- if (length(pa)) par$slopes[k, ] else numeric(0)
    mu[v] <- par$mean[k] + sum(b * mu[pa])
    S[v, ] <- S[, v] <- colSums(b * S[pa, , drop = FALSE])
    S[v, v] <- sum(b * S[pa, v]) + rep_len(par$variance, length(par$mean))[k]
  }
  list(mean = mu, cov = S)
}

# Log-density of x under N(mu, S), by the Cholesky factor of S.
linear_dmvnorm <- function(x, mu, S) {
  if (!length(x))
    return(0)
  R <- chol(S)
  z <- backsolve(R, x - mu, transpose = TRUE)
  -0.5 * sum(z^2) - sum(log(diag(R))) - length(x) / 2 * log(2 * pi)
}

# Per row: the log-likelihood, the posterior over the configurations and,
# under each configuration, the conditional mean and covariance of the
# missing Gaussian values given the observed ones.
linear_expect <- function(s, x) {
  configs <- as.matrix(expand.grid(lapply(s$cats, seq_len)))
  nodes <- seq_along(s$cats)
  prows <- lapply(nodes, function(v) em_rows(configs, s$parents[[v]], s$cats))
  logprior <- Reduce(`+`, lapply(nodes, function(v)
    log(s$tables[[v]][cbind(prows[[v]], configs[, v])])))
  gauss <- which(s$models == "gaussian")
  n <- nrow(x)
  L <- matrix(logprior, n, nrow(configs), byrow = TRUE)
  cond <- vector("list", n)
  for (i in seq_len(n)) {
    o <- gauss[!is.na(x[i, gauss])]
    m <- gauss[is.na(x[i, gauss])]
    cond[[i]] <- vector("list", nrow(configs))
    for (j in seq_len(nrow(configs))) {
      J <- linear_joint(s, configs[j, ])
      for (v in setdiff(nodes, gauss))
        if (!is.na(x[i, v]))
          L[i, j] <- L[i, j] + mixed_density(s$models[v], x[i, v], s$params[[v]], configs[j, v])
      L[i, j] <- L[i, j] + linear_dmvnorm(x[i, o], J$mean[o], J$cov[o, o, drop = FALSE])
      G <- if (length(o)) J$cov[m, o, drop = FALSE] %*% solve(J$cov[o, o, drop = FALSE])
           else matrix(0, length(m), 0)
      cond[[i]][[j]] <- list(missing = m,
                             mean = J$mean[m] + drop(G %*% (x[i, o] - J$mean[o])),
                             cov = J$cov[m, m, drop = FALSE] - G %*% J$cov[o, m, drop = FALSE])
    }
  }
  top <- apply(L, 1, max)
  W <- exp(L - top)
  list(rows = top + log(rowSums(W)), post = W / rowSums(W), configs = configs, parentRows = prows,
       cond = cond)
}

# Every missing Gaussian value's conditional mean given its row.
linear_predict <- function(s, x, e = linear_expect(s, x)) {
  for (i in seq_len(nrow(x)))
    for (j in seq_len(nrow(e$configs))) {
      cj <- e$cond[[i]][[j]]
      if (j == 1L) x[i, cj$missing] <- 0
      x[i, cj$missing] <- x[i, cj$missing] + e$post[i, j] * cj$mean
    }
  x
}

# One EM step treating every missing value as unobserved: each Gaussian
# node's weighted least squares from the expected moments of
# z = (1, linear parents' values, own value) under each configuration.
linear_step <- function(s, x) {
  e <- linear_expect(s, x)
  for (v in seq_along(s$cats)) {
    s$tables[[v]] <- expected_table(s, e, v, e$parentRows[[v]])
    s$params[[v]] <- if (s$models[v] == "gaussian") linear_gaussian_step(s, x, e, v)
                     else linear_categorical_step(s, x, e, v)
  }
  s$loglik <- sum(e$rows)
  s
}

# A categorical column's level probabilities from its node's posterior.
linear_categorical_step <- function(s, x, e, v) {
  par <- s$params[[v]]
  seen <- !is.na(x[, v])
  for (k in seq_len(s$cats[v])) {
    w <- rowSums(e$post[seen, e$configs[, v] == k, drop = FALSE])
    par$probs[k, ] <- vapply(seq_len(ncol(par$probs)), function(l) sum(w[x[seen, v] == l]), 0) /
      sum(w)
  }
  par
}

linear_gaussian_step <- function(s, x, e, v) {
  K <- s$cats[v]
  z <- c(s$linear[[v]], v)
  S <- rep(list(matrix(0, length(z) + 1, length(z) + 1)), K)
  for (i in seq_len(nrow(x)))
    for (j in seq_len(nrow(e$configs))) {
      cj <- e$cond[[i]][[j]]
      m <- c(1, x[i, z])
      V <- matrix(0, length(m), length(m))
      at <- match(z, cj$missing)
      gap <- which(!is.na(at))
      m[1 + gap] <- cj$mean[at[gap]]
      V[1 + gap, 1 + gap] <- cj$cov[at[gap], at[gap]]
      k <- e$configs[j, v]
      S[[k]] <- S[[k]] + e$post[i, j] * (tcrossprod(m) + V)
    }
  q <- length(z)
  par <- s$params[[v]]
  sq <- numeric(K)
  for (k in seq_len(K)) {
    beta <- solve(S[[k]][1:q, 1:q, drop = FALSE], S[[k]][1:q, q + 1])
    par$mean[k] <- beta[1]
    if (q > 1) par$slopes[k, ] <- beta[-1]
    g <- c(-beta, 1)
    sq[k] <- sum(g * (S[[k]] %*% g))
  }
  W <- vapply(S, function(M) M[1, 1], 0)
  par$variance <- if (s$variance[v] == "category") sq / W else sum(sq) / sum(W)
  par
}

# Five columns: a (Gaussian, 2 categories) -> b (linear in a, 2, a
# variance per category); a, b -> c (linear in both, 3); c -> d (linear in
# c, 2) and e (categorical, 2, through c's hidden category only).
linear_fixture <- function() {
  d <- data.frame(a = 0, b = 0, c = 0, d = 0, e = factor("u", levels = c("u", "v")))
  cols <- suppressMessages(halvik:::.hv_columns(d, "gaussian", c(b = "category"), "linear"))
  tables <- new("hvNetwork", numnodes = 5L, nodes = cols$name, maxParents = 2L,
                parents = list(NULL, 1L, c(1L, 2L), 3L, 3L), maxCategories = 3L,
                categories = list(c("A1", "A2"), c("B1", "B2"), c("C1", "C2", "C3"),
                                  c("D1", "D2"), c("E1", "E2")),
                probabilities = list(c(0.45, 0.55),
                                     list(c(0.8, 0.2), c(0.3, 0.7)),
                                     list(list(c(0.5, 0.3, 0.2), c(0.2, 0.2, 0.6)),
                                          list(c(0.1, 0.6, 0.3), c(0.3, 0.3, 0.4))),
                                     list(c(0.7, 0.3), c(0.4, 0.6), c(0.1, 0.9)),
                                     list(c(0.9, 0.1), c(0.5, 0.5), c(0.2, 0.8))))
  sl <- function(m, pa, K = 2L) matrix(m, K, length(pa), dimnames = list(NULL, pa))
  params <- list(list(mean = c(-1, 2), slopes = sl(numeric(0), character(0)), variance = 0.8),
                 list(mean = c(0.5, -1), slopes = sl(c(1.2, -0.7), "a"), variance = c(0.3, 0.6)),
                 list(mean = c(0, 1, -2), slopes = sl(c(0.5, -1, 0.3, 1, 0.2, -0.4), c("a", "b"), 3L),
                      variance = 0.5),
                 list(mean = c(1, -1), slopes = sl(c(0.8, -1.5), "c"), variance = 0.4),
                 list(probs = rbind(c(0.8, 0.2), c(0.3, 0.7))))
  halvik:::.hv_general_network(tables, cols, params)
}

# `d` with the values of `gaps` (a list: rows = columns to mask) missing.
linear_mask <- function(d, gaps) {
  for (g in gaps)
    d[g$rows, g$cols] <- NA
  d
}

# A linear Gaussian chain a -> b -> c (c also on a) of n rows.
linear_chain <- function(n) {
  a <- rnorm(n)
  b <- 1 + 2 * a + rnorm(n, sd = 0.5)
  c <- -1 + 0.5 * a - b + rnorm(n, sd = 0.3)
  data.frame(a, b, c)
}
