# Maximum-likelihood fits of a network's structure by exact EM: hvFit, the
# fit of a list of networks on one copy of the data (what the searches
# use), and how a fit reports the way it ended.
#
# A fitted network holds its observed-data log-likelihood in "likelihood";
# how EM ended (iterations, convergence, the log-likelihood trace, the
# starts) is the attribute "fit" of that slot, read by hvFitInfo().

hvFit <- function(network, data, starts = 0L, tol = 1e-8, maxIter = 1000L, model = NULL, ...) {
  if (length(list(...)))
    stop(sprintf("unknown argument(s) for hvFit: %s",
                 paste(names(list(...)), collapse = ", ")), call. = FALSE)
  .hv_check_network(network)
  control <- .hv_fit_control(starts, tol, maxIter)
  word <- .hv_network_model(network, model)
  idx <- .hv_node_columns(network, data)
  samples <- .hv_observed_rows(.hv_check_sign(.hv_module_samples(data, idx), word))
  fits <- .hv_fit_networks(list(network), samples, word, control)
  .hv_warn_fits(fits, "hvFit")
  fits[[1]]
}

# The controls of a fit, checked: starts, tol, maxIter.
.hv_fit_control <- function(starts, tol, maxIter) {
  starts <- .hv_count_arg(starts, "starts", 1L, min = 0L)
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0 || !is.finite(tol))
    stop("'tol' must be a single non-negative number", call. = FALSE)
  maxIter <- .hv_count_arg(maxIter, "maxIter", 1L, min = 0L)
  list(starts = starts, tol = as.double(tol), maxIter = maxIter)
}

# The columns of `samples` (one per observation) with at least one value:
# a row with nothing observed adds nothing to the likelihood.
.hv_observed_rows <- function(samples, arg = "data") {
  seen <- colSums(!is.na(samples)) > 0
  if (!any(seen))
    stop(sprintf("'%s' has no observed value", arg), call. = FALSE)
  if (all(seen)) samples else samples[, seen, drop = FALSE]
}

# Fits every network of `nets` (all of one model, `word`) on `samples`,
# the module's layout with at least one value per column, from its own
# parameters and `control$starts` random starts.  Returns the fitted
# networks, each of its own class with the fit's facts; warnings are left
# to the caller (.hv_warn_fits).
.hv_fit_networks <- function(nets, samples, word, control) {
  res <- .Call(hvFitC, nets, word, samples,
               c(control$tol, control$maxIter, control$starts))
  n <- ncol(samples)
  Map(function(net, r) .hv_fitted(net, r, control, n), nets, res)
}

# `net` with the fitted tables and parameters of `r` (one result of the
# routine) and the fit's facts.
.hv_fitted <- function(net, r, control, n) {
  fitted <- r$network
  flat <- identical(net@objectName, "kovNetworkC")
  net@probabilities <- if (flat) lapply(fitted@probabilities, unlist) else fitted@probabilities
  net@betas <- fitted@betas
  facts <- .hv_model_row(.hv_network_model(fitted, NULL))
  if (facts$variance)
    net@sigmas <- fitted@sigmas
  if (facts$categoryParameters > 1L)
    net@variances <- fitted@variances
  nodes <- .hv_node_names(net)
  trace <- r$trace
  change <- if (length(trace) > 1L)
    abs(trace[length(trace)] - trace[length(trace) - 1L]) / abs(trace[length(trace)]) else NA_real_
  info <- structure(list(loglik = r$loglik, iterations = r$iterations, converged = r$converged,
                         change = change, tol = control$tol, maxIter = control$maxIter,
                         trace = trace, starts = r$starts, best = which.max(r$starts),
                         floored = nodes[r$floored], nobs = n),
                    class = "hvFitInfo")
  net@likelihood <- structure(r$loglik, fit = info)
  net
}

# The warnings of fits: one for fits that stopped at maxIter, one for
# nodes whose parameter was floored, naming the variables.
.hv_warn_fits <- function(fits, who) {
  infos <- lapply(fits, hvFitInfo)
  stopped <- !vapply(infos, function(i) i$converged, logical(1))
  if (any(stopped)) {
    i <- infos[[which(stopped)[1]]]
    what <- if (length(fits) == 1L) "EM" else sprintf("EM of %d of the %d networks", sum(stopped),
                                                      length(fits))
    warning(sprintf("%s: %s stopped at maxIter = %d iterations before converging (relative change %.3g, tol %g); raise maxIter",
                    who, what, i$maxIter, i$change, i$tol), call. = FALSE)
  }
  floored <- unique(unlist(lapply(infos, function(i) i$floored)))
  if (length(floored)) {
    word <- .hv_network_model(fits[[1]], NULL)
    what <- switch(word, Gaus = "the variance", Vgaus = "a category variance", "a category mean")
    warning(sprintf("%s: %s of %s collapsed onto equal values and was floored at 1e-10 times the data's %s, so the log-likelihood is not to be trusted; use fewer categories or leave out discrete variables",
                    who, what, paste(floored, collapse = ", "),
                    if (word %in% c("Gaus", "Vgaus")) "variance" else "mean"), call. = FALSE)
  }
  invisible()
}

hvFitInfo <- function(network) {
  if (!(is(network, "hvNetwork") || is(network, "kovNetwork")))
    stop("'network' must be an hvNetwork or kovNetwork object", call. = FALSE)
  attr(network@likelihood, "fit")
}

# "converged after 57 iterations (tol 1e-08), best of 3 starts"
.hv_fit_line <- function(info) {
  how <- if (isTRUE(info$converged))
    sprintf("converged after %d iteration%s (tol %g)", info$iterations,
            if (info$iterations == 1L) "" else "s", info$tol)
  else sprintf("stopped at maxIter = %d without converging (relative change %.3g, tol %g)",
               info$iterations, info$change, info$tol)
  starts <- length(info$starts)
  sprintf("exact EM on %d observations: %s%s", info$nobs, how,
          if (starts > 1L) sprintf(", best of %d starts (start %d)", starts, info$best) else "")
}

print.hvFitInfo <- function(x, ...) {
  cat(sprintf("Fit by %s\n", .hv_fit_line(x)))
  cat(sprintf("log-likelihood %s\n", .hv_format_number(x$loglik)))
  if (length(x$starts) > 1L)
    cat("final log-likelihood of each start:", format(signif(x$starts, 8)), "\n")
  if (length(x$floored))
    cat("floored (collapsed):", paste(x$floored, collapse = ", "), "\n")
  invisible(x)
}
