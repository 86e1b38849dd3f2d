# The models of single columns on the general path: given a node's hidden
# category, its observation's log-density, the weighted maximum-likelihood
# estimates from the posteriors (the M-step), draws, the posterior mean,
# and the count of free parameters.  All are vectorised over the rows.
#
# A node's parameters are a list: "mean" (K means: Gaussian, Poisson,
# exponential; for a linear mean the K intercepts), "slopes" (a linear
# mean: a K x q matrix, one column per Gaussian parent, named by it),
# "variance" (Gaussian: one for the node or K) and "probs" (categorical: a
# K x L matrix, one row per hidden category, one column per level).  A
# categorical column is held as its level codes 1..L.  `xp` holds the
# values of a linear mean's parents (rows as x, one column per slope).

# Node log-densities, one row per observation and one column per category;
# 0 for a missing value (it says nothing about the category).
.hv_column_logdens <- function(x, model, par, xp = NULL) {
  K <- if (model == "categorical") nrow(par$probs) else length(par$mean)
  # a column without missing values (the usual case) is used in place
  seen <- if (anyNA(x)) which(!is.na(x))
  xo <- if (is.null(seen)) x else x[seen]
  n <- length(xo)
  dens <- if (!n) matrix(0, 0L, K) else switch(model,
    gaussian = {
      v <- rep_len(par$variance, K)
      if (is.null(par$slopes) || !ncol(par$slopes))
        vapply(seq_len(K), function(k) -0.5 * (log(2 * pi * v[k]) + (xo - par$mean[k])^2 / v[k]),
               numeric(n))
      else {
        # every row at once, a missing value's 0 included, in one compiled pass
        storage.mode(xp) <- "double"
        return(.Call(hvLinearDensityC, as.double(x), xp, cbind(par$mean, par$slopes),
                     as.double(par$variance)))
      }
    },
    poisson = vapply(seq_len(K), function(k) stats::dpois(xo, par$mean[k], log = TRUE), numeric(n)),
    exponential = vapply(seq_len(K), function(k) -log(par$mean[k]) - xo / par$mean[k], numeric(n)),
    categorical = log(t(par$probs)[xo, , drop = FALSE]))
  dens <- matrix(dens, n, K)
  if (is.null(seen))
    return(dens)
  out <- matrix(0, length(x), K)
  out[seen, ] <- dens
  out
}

# The means of a Gaussian column in each category on the rows `rows`
# (a matrix, one column per category): the category means, or with
# slopes the intercepts plus the slopes times the parents' values.
.hv_column_means <- function(par, xp, rows) {
  K <- length(par$mean)
  base <- matrix(rep(par$mean, each = length(rows)), length(rows), K)
  if (is.null(par$slopes) || !ncol(par$slopes)) base
  else base + xp[rows, , drop = FALSE] %*% t(par$slopes)
}

# The weighted maximum-likelihood parameters of column `x` from the
# posteriors `w` (rows as x, one column per category); a category without
# weight keeps its `old` parameters, and a variance or exponential mean is
# kept at least 1e-10 times the column's own (`floor`).  `extra` (a
# Gaussian column) adds the expected moments of rows whose values linear
# means couple (.hv_coupled_moments), which `x` and `xp` leave out.
.hv_column_mstep <- function(x, w, model, variance, old, floor, xp = NULL, extra = NULL) {
  if (!is.null(old$slopes))
    return(.hv_linear_mstep(x, w, variance, old, floor, xp, extra))
  xo <- x
  if (anyNA(x)) {
    seen <- !is.na(x)
    xo <- x[seen]
    w <- w[seen, , drop = FALSE]
  }
  s <- colSums(w)
  if (!is.null(extra))
    s <- s + vapply(extra, function(S) S[1, 1], 0)
  has <- s > 0
  if (model == "categorical") {
    # (rowsum has rows only for the levels seen: a level the rows miss,
    # an unused level of a factor, counts 0)
    counts <- matrix(0, ncol(old$probs), ncol(w))
    tally <- rowsum(w, xo, reorder = TRUE)
    counts[as.integer(rownames(tally)), ] <- tally
    probs <- old$probs
    probs[has, ] <- t(counts[, has, drop = FALSE]) / s[has]
    return(list(probs = probs))
  }
  mean <- old$mean
  sums <- colSums(w * xo)
  if (!is.null(extra))
    sums <- sums + vapply(extra, function(S) S[1, 2], 0)
  mean[has] <- sums[has] / s[has]
  if (model == "exponential")
    mean <- pmax(mean, floor)
  if (model != "gaussian")
    return(list(mean = mean))
  sq <- vapply(seq_along(mean), function(k) sum(w[, k] * (xo - mean[k])^2), 0)
  if (!is.null(extra))
    sq <- sq + vapply(seq_along(mean), function(k)
      .hv_moment_square(extra[[k]], c(-mean[k], 1)), 0)
  list(mean = mean, variance = pmax(.hv_variance_of(sq, s, variance, old$variance), floor))
}

# The variance of a Gaussian column from the weighted sums of squares `sq`
# and weights `s` of its categories: one per category (a category without
# weight keeps its `old` one) or one pooled over them.
.hv_variance_of <- function(sq, s, variance, old) {
  if (!identical(variance, "category"))
    return(sum(sq) / sum(s))
  out <- rep_len(old, length(sq))
  has <- s > 0
  out[has] <- sq[has] / s[has]
  out
}

# The M-step of a linear mean: per category the weighted least squares of
# the column on its parents' values (rows with the column and its parents
# observed, and the moments `extra` of the rows of couplings), a category
# without weight or with a singular design keeping its old coefficients.
.hv_linear_mstep <- function(x, w, variance, old, floor, xp, extra = NULL) {
  ls <- if (is.null(extra)) .hv_linear_rows_fit(x, w, old, xp)
        else .hv_linear_moments_fit(x, w, old, xp, extra)
  coef <- ls$coef
  sq <- ls$sq
  s <- ls$s
  v <- .hv_variance_of(sq, s, variance, old$variance)
  slopes <- coef[, -1L, drop = FALSE]
  dimnames(slopes) <- dimnames(old$slopes)
  list(mean = coef[, 1L], slopes = slopes, variance = pmax(v, floor))
}

# The least squares of the M-step on the rows alone, in one compiled pass
# (.hv_linear_fits): per category the coefficients (intercept, slopes;
# the old ones where a category has none), the weighted sum of squares
# about them and the weight.
.hv_linear_rows_fit <- function(x, w, old, xp) {
  if (anyNA(xp))
    x[rowSums(is.na(xp)) > 0] <- NA
  fit <- .hv_linear_fits(x, xp, w, list(seq_len(ncol(xp))))
  coef <- cbind(old$mean, old$slopes)
  ok <- fit$fitted[, 1L]
  coef[ok, ] <- fit$coef[[1L]][ok, , drop = FALSE]
  sq <- fit$rss[, 1L]
  s <- fit$weight
  # a category kept at its old coefficients: its squares about them
  if (any(!ok & s > 0))
    seen <- which(!is.na(x))
  for (k in which(!ok & s > 0)) {
    resid <- x[seen] - coef[k, 1L] - xp[seen, , drop = FALSE] %*% coef[k, -1L]
    sq[k] <- sum(w[seen, k] * resid^2)
  }
  sq[!(s > 0)] <- 0
  list(coef = coef, sq = sq, s = s)
}

# The same with the moments `extra` of the rows of couplings (per
# category the expected cross-products of 1, the parents and the column)
# added to the rows' own.
.hv_linear_moments_fit <- function(x, w, old, xp, extra) {
  seen <- which(!is.na(x) & rowSums(is.na(xp)) == 0)
  y <- x[seen]
  X <- cbind(1, xp[seen, , drop = FALSE])
  w <- w[seen, , drop = FALSE]
  K <- ncol(w)
  q <- ncol(X)
  coef <- cbind(old$mean, old$slopes)
  for (k in seq_len(K)) {
    wk <- w[, k]
    XX <- crossprod(X, X * wk) + extra[[k]][seq_len(q), seq_len(q)]
    Xy <- crossprod(X, wk * y) + extra[[k]][seq_len(q), q + 1L]
    if (!(XX[1, 1] > 0))
      next
    beta <- tryCatch(solve(XX, Xy), error = function(e) NULL)
    if (!is.null(beta) && all(is.finite(beta)))
      coef[k, ] <- beta
  }
  resid <- y - X %*% t(coef)
  sq <- colSums(w * resid^2) +
    vapply(seq_len(K), function(k) .hv_moment_square(extra[[k]], c(-coef[k, ], 1)), 0)
  s <- colSums(w) + vapply(extra, function(S) S[1, 1], 0)
  list(coef = coef, sq = sq, s = s)
}

# The weighted least squares of column `x` on the columns `sets` of `xp`
# (a list of sets of column numbers), per category of the weights `w` (a
# row per value of x, a column per category), rows where x is missing
# left out; the weighted log-likelihood at each fit has a variance per
# category when `perCategory`, else one, at least `floor`
# (hvLinearFamilyC says what is returned).
.hv_linear_fits <- function(x, xp, w, sets, perCategory = FALSE, floor = 0) {
  storage.mode(xp) <- "double"
  if (anyNA(w))
    w[is.na(w)] <- 0
  .Call(hvLinearFamilyC, as.double(x), xp, w, lapply(sets, as.integer), perCategory,
        as.double(floor))
}

# The expected sum of squares g'z over rows whose moments E[z z'] sum to
# S: for g = (-intercept, -slopes, 1), that of the residuals.
.hv_moment_square <- function(S, g) {
  sum(g * (S %*% g))
}

# The floor of a column's variance (Gaussian) or mean (exponential).
.hv_column_floor <- function(x, model) {
  xo <- x[!is.na(x)]
  s <- switch(model, gaussian = mean((xo - mean(xo))^2), exponential = mean(xo), 0)
  1e-10 * if (is.finite(s) && s > 0) s else 1
}

# The floors of every column of `x` (rows of description `cols`).
.hv_column_floors <- function(x, cols) {
  vapply(seq_len(ncol(x)), function(v) .hv_column_floor(x[, v], cols$model[v]), 0)
}

# Draws of column `model` given the categories `h` (one per row).
.hv_column_draw <- function(h, model, par, xp = NULL) {
  n <- length(h)
  switch(model,
    gaussian = stats::rnorm(n, .hv_column_means(par, xp, seq_len(n))[cbind(seq_len(n), h)],
                            sqrt(rep_len(par$variance, length(par$mean))[h])),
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
.hv_column_df <- function(model, variance, K, levels, slopes = 0L) {
  switch(model,
    gaussian = K * (1 + slopes) + if (identical(variance, "category")) K else 1,
    poisson = , exponential = K,
    categorical = K * (length(levels) - 1))
}

# A column's value given the posterior `post` of its categories (rows as
# the observations): the posterior mean for the numeric models, and for a
# categorical column the probability of every level (a matrix, one column
# per level).
.hv_column_expect <- function(post, model, par, xp = NULL, rows = seq_len(nrow(post))) {
  if (model == "categorical") post %*% par$probs
  else if (model == "gaussian") rowSums(post * .hv_column_means(par, xp, rows))
  else drop(post %*% par$mean)
}
