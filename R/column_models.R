# The models of single columns on the general path: given a node's hidden
# category, its observation's log-density, the weighted maximum-likelihood
# estimates from the posteriors (the M-step), draws, the posterior mean,
# and the count of free parameters.  All are vectorised over the rows.
#
# A node's parameters are a list: "mean" (K means: Gaussian, Poisson,
# exponential), "variance" (Gaussian: one for the node or K) and "probs"
# (categorical: a K x L matrix, one row per hidden category, one column
# per level).  A categorical column is held as its level codes 1..L.

# Node log-densities, one row per observation and one column per category;
# 0 for a missing value (it says nothing about the category).
.hv_column_logdens <- function(x, model, par) {
  K <- if (model == "categorical") nrow(par$probs) else length(par$mean)
  out <- matrix(0, length(x), K)
  seen <- which(!is.na(x))
  if (!length(seen))
    return(out)
  xo <- x[seen]
  n <- length(xo)
  out[seen, ] <- switch(model,
    gaussian = {
      v <- rep_len(par$variance, K)
      d <- outer(xo, par$mean, "-")
      -0.5 * (rep(log(2 * pi * v), each = n) + d^2 / rep(v, each = n))
    },
    poisson = matrix(stats::dpois(rep(xo, K), rep(par$mean, each = n), log = TRUE), n),
    exponential = -rep(log(par$mean), each = n) - outer(xo, par$mean, "/"),
    categorical = log(t(par$probs)[xo, , drop = FALSE]))
  out
}

# The weighted maximum-likelihood parameters of column `x` from the
# posteriors `w` (rows as x, one column per category); a category without
# weight keeps its `old` parameters, and a variance or exponential mean is
# kept at least 1e-10 times the column's own (`floor`).
.hv_column_mstep <- function(x, w, model, variance, old, floor) {
  seen <- !is.na(x)
  xo <- x[seen]
  w <- w[seen, , drop = FALSE]
  s <- colSums(w)
  has <- s > 0
  if (model == "categorical") {
    L <- ncol(old$probs)
    counts <- rowsum(w, factor(xo, levels = seq_len(L)), reorder = TRUE)
    probs <- old$probs
    probs[has, ] <- t(counts[, has, drop = FALSE]) / s[has]
    return(list(probs = probs))
  }
  mean <- old$mean
  mean[has] <- colSums(w[, has, drop = FALSE] * xo) / s[has]
  if (model == "exponential")
    mean <- pmax(mean, floor)
  if (model != "gaussian")
    return(list(mean = mean))
  sq <- colSums(w * outer(xo, mean, "-")^2)
  v <- if (identical(variance, "category")) {
    out <- rep_len(old$variance, length(mean))
    out[has] <- sq[has] / s[has]
    out
  } else sum(sq) / sum(s)
  list(mean = mean, variance = pmax(v, floor))
}

# The floor of a column's variance (Gaussian) or mean (exponential).
.hv_column_floor <- function(x, model) {
  xo <- x[!is.na(x)]
  s <- switch(model, gaussian = mean((xo - mean(xo))^2), exponential = mean(xo), 0)
  1e-10 * if (is.finite(s) && s > 0) s else 1
}

# Draws of column `model` given the categories `h` (one per row).
.hv_column_draw <- function(h, model, par) {
  n <- length(h)
  switch(model,
    gaussian = stats::rnorm(n, par$mean[h], sqrt(rep_len(par$variance, length(par$mean))[h])),
    poisson = stats::rpois(n, par$mean[h]),
    exponential = stats::rexp(n, 1 / par$mean[h]),
    categorical = .hv_draw_rows(par$probs[h, , drop = FALSE]))
}

# One draw per row of a matrix of probabilities (each row sums to 1): the
# column number.
.hv_draw_rows <- function(p) {
  if (!nrow(p))
    return(integer(0))
  u <- stats::runif(nrow(p))
  cum <- p %*% upper.tri(diag(ncol(p)), diag = TRUE)
  pmin(rowSums(cum < u) + 1L, ncol(p))
}

# Free parameters of a column model with K categories.
.hv_column_df <- function(model, variance, K, levels) {
  switch(model,
    gaussian = K + if (identical(variance, "category")) K else 1,
    poisson = , exponential = K,
    categorical = K * (length(levels) - 1))
}

# A column's value given the posterior `post` of its categories (rows as
# the observations): the posterior mean for the numeric models, and for a
# categorical column the probability of every level (a matrix, one column
# per level).
.hv_column_expect <- function(post, model, par) {
  if (model == "categorical") post %*% par$probs else drop(post %*% par$mean)
}
