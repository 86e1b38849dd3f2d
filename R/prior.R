# The conjugate prior on the Gaussian parameters that fits by exact EM can
# take, for data whose ties would collapse a variance: the fit then climbs
# to the posterior mode (the M-step of inference/em_update.h), every
# variance stays away from 0, and the figures are those of the mode.

hvPrior <- function(shrinkage = 0.01, dof = 3, scale = 1) {
  for (arg in c("shrinkage", "dof", "scale")) {
    value <- get(arg)
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0)
      stop(sprintf("'%s' must be a single positive number", arg), call. = FALSE)
  }
  structure(list(shrinkage = as.double(shrinkage), dof = as.double(dof),
                 scale = as.double(scale)), class = "hvPrior")
}

print.hvPrior <- function(x, ...) {
  cat(sprintf("Conjugate prior on the Gaussian parameters: shrinkage %g, dof %g, scale %g x var/K^2\n",
              x$shrinkage, x$dof, x$scale))
  invisible(x)
}

# `prior` (NULL, or from hvPrior) checked for the model with word `word`.
.hv_prior_arg <- function(prior, word, arg = "prior") {
  if (is.null(prior))
    return(NULL)
  if (!inherits(prior, "hvPrior"))
    stop(sprintf("'%s' must be NULL or made by hvPrior()", arg), call. = FALSE)
  if (!word %in% c("Gaus", "Vgaus"))
    stop(sprintf("'%s' is a prior on Gaussian means and variances; the %s model has none",
                 arg, .hv_model_row(word)$title), call. = FALSE)
  prior
}

# The entries of the fit routine's control that switch the prior on (none
# for no prior).
.hv_prior_control <- function(prior) {
  if (is.null(prior)) numeric(0) else c(prior$shrinkage, prior$dof, prior$scale)
}

# How a fit under `prior` is described in printouts, or NULL.
.hv_prior_sentence <- function(prior) {
  if (is.null(prior))
    return(NULL)
  sprintf("fitted at the posterior mode of a conjugate prior on the Gaussian parameters (shrinkage %g, dof %g, scale %g x var/K^2, as mclust's priorControl()): observed is the log-likelihood at the mode and BIC is taken from it, as mclust reports them",
          prior$shrinkage, prior$dof, prior$scale)
}

# The fit control of a search from its `refine` and `prior`, for the model
# with word `word`: a prior acts through the fit, so it needs one.
.hv_search_fit_control <- function(refine, prior, word) {
  fit <- .hv_refine_control(refine)
  prior <- .hv_prior_arg(prior, word)
  if (!is.null(prior) && is.null(fit))
    stop("'prior' acts through the exact EM fit of the networks found: it needs refine = TRUE (or a list)",
         call. = FALSE)
  if (!is.null(fit))
    fit$prior <- prior
  fit
}

# The variance at the posterior mode of the one-category model of the
# values `v` under `prior`: the node's mean is the prior's, so the mode's
# mean is the values' mean, and the variance is (zeta2 + the values'
# scatter) / (dof + n + 3), zeta2 = scale * var(v) (inference/em_update.h).
.hv_prior_mode_variance <- function(v, prior) {
  n <- length(v)
  s2 <- if (n > 1L) stats::var(v) else 0
  zeta2 <- prior$scale * (if (s2 > 0) s2 else 1)
  (zeta2 + sum((v - mean(v))^2)) / (prior$dof + n + 3)
}
