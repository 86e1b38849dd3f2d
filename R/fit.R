# Maximum-likelihood fits of a network's structure by exact EM (or fits at
# the posterior mode of a prior, R/prior.R): hvFit, the
# fit of a list of networks on one copy of the data (what the searches
# use), and how a fit reports the way it ended.
#
# A fitted network holds its observed-data log-likelihood in "likelihood";
# how EM ended (iterations, convergence, the log-likelihood trace, the
# starts) is the attribute "fit" of that slot, read by hvFitInfo().

hvFit <- function(network, data, starts = 0L, tol = 1e-8, maxIter = 1000L, model = NULL,
                  accelerate = FALSE, progress = interactive(), prior = NULL, ...) {
  .hv_unused_dots(list(...), "hvFit")
  .hv_check_network(network)
  control <- .hv_fit_control(starts, tol, maxIter, accelerate = accelerate)
  show <- .hv_show_bar(progress)
  if (.hv_is_general(network)) {
    .hv_own_models(model, prior)
    return(.hv_general_fit(network, data, control))
  }
  word <- .hv_network_model(network, model)
  control$prior <- .hv_prior_arg(prior, word)
  idx <- .hv_node_columns(network, data)
  samples <- .hv_observed_rows(.hv_check_sign(.hv_module_samples(data, idx), word))
  .hv_check_exact(network, word, ncol(samples), "hvFit")
  # random starts take one run each after the network's own: a bar counts them
  bar <- if (show && control$starts > 0L) .hv_count_bar(TRUE, "EM runs (own start, then random)")
  fits <- .hv_fit_networks(list(network), samples, word, control, bar$report)
  if (!is.null(bar))
    bar$done()
  .hv_warn_fits(fits, "hvFit")
  .hv_warn_unobserved(network, samples)
  fits[[1]]
}

# A node without one observed value in `samples` (the module's layout) has
# nothing to estimate its parameters from: EM leaves them as the network
# gave them, which the fitted network would otherwise pass off as fitted.
.hv_warn_unobserved <- function(network, samples) {
  empty <- !.hv_sample_facts(samples)$nodes
  if (any(empty))
    warning(sprintf("hvFit: 'data' has no observed value for %s %s, so %s kept as the network gave %s, not fitted",
                    .hv_noun(sum(empty), "node", "nodes"),
                    paste(.hv_node_names(network)[empty], collapse = ", "),
                    .hv_noun(sum(empty), "its parameters are", "their parameters are"),
                    "them"), call. = FALSE)
  invisible()
}

# The controls of a fit, checked: starts, tol, maxIter, accelerate.
# `prefix` leads the names in errors ("refine$" for the entries of a
# search's `refine`).
.hv_fit_control <- function(starts, tol, maxIter, prefix = "", accelerate = FALSE) {
  starts <- .hv_count_arg(starts, paste0(prefix, "starts"), 1L, min = 0L)
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0 || !is.finite(tol))
    stop(sprintf("'%stol' must be a single non-negative number", prefix), call. = FALSE)
  maxIter <- .hv_count_arg(maxIter, paste0(prefix, "maxIter"), 1L, min = 0L)
  accelerate <- .hv_flag_arg(accelerate, paste0(prefix, "accelerate"))
  list(starts = starts, tol = as.double(tol), maxIter = maxIter, accelerate = accelerate)
}

# The columns of `samples` (one per observation) with at least one value:
# a row with nothing observed adds nothing to the likelihood.
.hv_observed_rows <- function(samples, arg = "data") {
  facts <- .hv_sample_facts(samples)
  seen <- facts$seen
  if (!any(seen))
    stop(sprintf("'%s' has no observed value", arg), call. = FALSE)
  if (all(seen))
    return(samples)
  # the columns left out hold no value: the other facts stay as they are
  kept <- samples[, seen, drop = FALSE]
  facts$seen <- facts$seen[seen]
  facts$complete <- facts$complete[seen]
  attr(kept, "facts") <- facts
  kept
}

# Fits every network of `nets` (all of one model, `word`) on `samples`,
# the module's layout with at least one value per column, from its own
# parameters and `control$starts` random starts.  `from`, when given,
# holds per network 0 or the position of a network before it whose arcs
# its own include: it then starts from that network's fit instead of its
# own parameters (R/nested.R) when that start is at least as high, unless
# that fit holds a parameter at its floor, and its facts say so (embedded).  Returns the fitted networks, each of its
# own class with the fit's facts; warnings are left to the caller
# (.hv_warn_fits).
.hv_fit_networks <- function(nets, samples, word, control, progress = NULL, from = NULL) {
  res <- .Call(hvFitC, nets, word, samples,
               c(control$tol, control$maxIter, control$starts, as.double(isTRUE(control$accelerate)),
                 .hv_prior_control(control$prior)),
               progress, if (!is.null(from)) as.integer(from))
  n <- ncol(samples)
  facts <- .hv_model_row(word)
  Map(function(net, r) {
    fit <- .hv_fitted(net, r, control, n, facts)
    if (isTRUE(r$warm)) .hv_mark_embedded(fit) else fit
  }, nets, res)
}

# `net` with the fitted tables and parameters of `r` (one result of the
# routine under the model whose row of .hv_models() is `facts`) and the
# fit's facts.  A network a search found and fitted keeps
# the search's own log-likelihood (`search`) through later fits: the
# search's figures of its structure stay what they were.
.hv_fitted <- function(net, r, control, n, facts) {
  fitted <- r$network
  flat <- identical(net@objectName, "kovNetworkC")
  net@probabilities <- if (flat) lapply(fitted@probabilities, unlist) else fitted@probabilities
  net@betas <- fitted@betas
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
                         floored = nodes[r$floored], nobs = n, prior = control$prior),
                    class = "hvFitInfo")
  info$search <- attr(net@likelihood, "fit")$search
  net@likelihood <- structure(r$loglik, fit = info)
  net
}

# The fit control of a search's `refine`: NULL for FALSE (the networks as
# the search found them), the defaults below for TRUE, or a list with some
# of tol, maxIter, starts and accelerate.  The default EM is squared
# extrapolation (accelerate = TRUE): it keeps EM's guarantee (the
# log-likelihoods accepted never decrease) in far fewer E-steps.  It stops
# under the same rule as plain EM, a relative change of at most tol
# between two accepted log-likelihoods; since an accepted step covers
# several EM steps, the distance left to the fixed point when that change
# is tol is a small multiple of it, where plain EM, whose steps shrink by
# its rate of convergence, stops short by the change over one less that
# rate: at one tol the extrapolated fit ends nearer the maximum.
.hv_refine_control <- function(refine) {
  if (isFALSE(refine))
    return(NULL)
  if (isTRUE(refine))
    refine <- list()
  entries <- c("tol", "maxIter", "starts", "accelerate")
  if (!is.list(refine) || (length(refine) && (is.null(names(refine)) ||
                                              !all(names(refine) %in% entries))))
    stop("'refine' must be TRUE, FALSE or a list with some of tol, maxIter, starts and accelerate",
         call. = FALSE)
  twice <- unique(names(refine)[duplicated(names(refine))])
  if (length(twice))
    stop(sprintf("'refine' gives %s more than once; give each entry once",
                 paste(twice, collapse = ", ")), call. = FALSE)
  use <- utils::modifyList(list(starts = 0L, tol = 1e-8, maxIter = 1000L, accelerate = TRUE),
                           refine)
  .hv_fit_control(use$starts, use$tol, use$maxIter, prefix = "refine$",
                  accelerate = use$accelerate)
}

# The networks a search found, fitted by exact EM, each from its own
# parameters or from the fit of a network whose arcs its own include
# (.hv_fit_warm), on every row of `x` (one row per observation, columns named
# after the nodes, missing values as NA), `control` as .hv_refine_control
# makes it; `who` names the caller in warnings.  `samples`, when given, is
# `x` already in the module's layout (one row per column of `x`).  `runs`,
# when given, holds per network the start of the search it comes from: a
# network then starts only from fits of its own start's networks, so that
# the starts stay apart.
# Returns the fitted networks (`nets`), each with the search's own
# log-likelihood kept in its fit's facts as `search`, and their
# observed-data log-likelihoods (`observed`); a network that cannot be
# fitted stays as found, with NA, and a warning says how many.
.hv_refine <- function(nets, x, word, control, who, samples = NULL, progress = FALSE,
                       runs = NULL) {
  out <- list(nets = nets, observed = rep(NA_real_, length(nets)))
  if (!length(nets))
    return(out)
  bar <- .hv_count_bar(progress, "Fitting networks by exact EM")
  if (!is.null(bar))
    on.exit(bar$done())
  fitted_before <- 0L
  # networks whose exact inference is above the budget stay as found
  plans <- .hv_exact_plans(nets, word)
  .hv_warn_exact_skipped(who, nets, plans, plans$over, nrow(x),
                         "they are returned as the search found them, not fitted (hvFitInfo() is NULL), their observed log-likelihood and BIC are NA, and the criterion BIC chooses among the networks that have one (by the search's score when none has)")
  # networks with their nodes in the same columns share one copy (all of
  # one search do)
  cols <- lapply(nets, .hv_node_columns, data = x)
  key <- vapply(cols, paste, character(1), collapse = ",")
  key[plans$over] <- NA
  for (k in unique(key[!is.na(key)])) {
    hit <- which(!is.na(key) & key == k)
    idx <- cols[[hit[1]]]
    rows <- if (!is.null(samples) && identical(idx, seq_len(nrow(samples)))) samples
            else if (!is.null(samples)) samples[idx, , drop = FALSE]
            else .hv_module_samples(x, idx)
    rows <- .hv_observed_rows(rows)
    # the bar counts every network of the call, group after group
    report <- if (!is.null(bar)) {
      before <- fitted_before
      function(done, total) bar$report(before + done, sum(!plans$over))
    }
    # the fits keep the networks' arcs: which nest in which is read once
    within <- .hv_nested_pairs(nets[hit])
    fits <- .hv_fit_warm(lapply(nets[hit], .hv_uncollapsed, rows = rows, word = word),
                         rows, word, control, report, runs[hit], within)
    fitted_before <- fitted_before + length(hit)
    # a network never fits worse than one whose arcs it includes (R/nested.R)
    out$nets[hit] <- .hv_mend_nested(fits, rows, word, control, bar, within)
  }
  fitted <- !vapply(out$nets, function(f) is.null(.hv_fit_info(f)), logical(1))
  out$nets[fitted] <- Map(function(fit, net) {
    info <- .hv_fit_info(fit)
    info$search <- as.numeric(net@likelihood[1])
    attr(fit@likelihood, "fit") <- info
    fit
  }, out$nets[fitted], nets[fitted])
  if (!all(fitted | plans$over))
    warning(sprintf("%s: %d of the %d networks could not be fitted and are returned as found",
                    who, sum(!fitted & !plans$over), length(nets)), call. = FALSE)
  if (any(fitted))
    .hv_warn_fits(out$nets[fitted], who, floored = FALSE)
  out$observed[fitted] <- vapply(out$nets[fitted], function(f) .hv_fit_info(f)$loglik, numeric(1))
  out
}

# `net` with the parameters a search leaves at 0 when a variable collapses
# onto its category means (a Gaussian variance, one of a category, an
# exponential mean) raised
# to 1e-10 times the variable's observed variance or mean, the floor the
# fit's M-step keeps them at: the density at 0 is undefined, so EM could not
# start from it.  `rows`: the observations in the module's layout.
.hv_uncollapsed <- function(net, rows, word) {
  scale <- function(v, f) {
    x <- rows[v, ]
    s <- f(x[!is.na(x)])
    1e-10 * if (is.finite(s) && s > 0) s else 1
  }
  if (word == "Gaus") {
    low <- which(!(net@sigmas > 0))
    for (v in low)
      net@sigmas[v] <- scale(v, function(x) mean((x - mean(x))^2))
  } else if (word == "Vgaus") {
    for (v in seq_along(net@variances)) {
      s <- net@variances[[v]]
      if (is.numeric(s) && any(!(s > 0)))
        net@variances[[v]][!(s > 0)] <- scale(v, function(x) mean((x - mean(x))^2))
    }
  } else if (word == "Exp") {
    for (v in seq_along(net@betas)) {
      b <- net@betas[[v]]
      if (is.numeric(b) && any(!(b > 0)))
        net@betas[[v]][!(b > 0)] <- scale(v, mean)
    }
  }
  net
}

# Fits of `nets` on `samples` in one call, `from` as .hv_fit_networks
# takes it; when that fails (one network whose parameters exclude some
# observation), one call per network, a network that cannot be fitted
# kept as it is and those that would start from its fit starting from
# their own parameters (as from a fit with a parameter at its floor).  A
# network with a fit to start from chooses between it and its own
# parameters as the one call does (host/fit_routine.cpp): its own when
# they start strictly higher than that fit climbed.
.hv_fit_each <- function(nets, samples, word, control, progress = NULL, from = NULL) {
  fits <- tryCatch(.hv_fit_networks(nets, samples, word, control, progress, from),
                   error = function(e) NULL)
  if (!is.null(fits))
    return(fits)
  fits <- nets
  for (k in seq_along(nets)) {
    start <- nets[[k]]
    source <- if (length(from) && from[k] > 0L) .hv_fit_info(fits[[from[k]]])
    warm <- !is.null(source) && !length(source$floored) &&
      !(.hv_start_value(start, samples, word, control) > .hv_fit_climbed(source))
    if (warm)
      start <- .hv_embed_network(fits[[from[k]]], start)
    fits[[k]] <- tryCatch(.hv_fit_networks(list(start), samples, word, control)[[1]],
                          error = function(e) nets[[k]])
    if (warm && !is.null(.hv_fit_info(fits[[k]])))
      fits[[k]] <- .hv_mark_embedded(fits[[k]])
    if (!is.null(progress))
      progress(k, length(nets))
  }
  fits
}

# What EM climbs from under `net`'s own parameters: their log-likelihood
# (log-posterior under `control`'s prior), -Inf when they rule out an
# observation.
.hv_start_value <- function(net, samples, word, control) {
  control$maxIter <- 0L
  control$starts <- 0L
  fit <- tryCatch(.hv_fit_networks(list(net), samples, word, control)[[1]],
                  error = function(e) NULL)
  if (is.null(fit)) -Inf else .hv_fit_climbed(.hv_fit_info(fit))
}

# The warnings of fits: one for fits that stopped at maxIter, one for
# nodes whose parameter was floored (unless `floored` is FALSE: a search
# says that itself), naming the variables.
.hv_warn_fits <- function(fits, who, floored = TRUE) {
  infos <- lapply(fits, .hv_fit_info)
  stopped <- !vapply(infos, function(i) i$converged, logical(1))
  if (any(stopped)) {
    i <- infos[[which(stopped)[1]]]
    what <- if (length(fits) == 1L) "EM" else sprintf("EM of %d of the %d networks", sum(stopped),
                                                      length(fits))
    warning(sprintf("%s: %s stopped at maxIter = %d iterations before converging (relative change %.3g, tol %g); raise maxIter",
                    who, what, i$maxIter, i$change, i$tol), call. = FALSE)
  }
  floored <- if (floored) unique(unlist(lapply(infos, function(i) i$floored)))
  if (length(floored)) {
    word <- .hv_network_model(fits[[1]], NULL)
    what <- switch(word, Gaus = "the variance", Vgaus = "a category variance", "a category mean")
    warning(sprintf("%s: %s of %s collapsed onto equal values and was floored at 1e-10 times the data's %s, so the log-likelihood is not to be trusted; use fewer categories or leave out discrete variables",
                    who, what, paste(floored, collapse = ", "),
                    if (word %in% c("Gaus", "Vgaus")) "variance" else "mean"), call. = FALSE)
  }
  invisible()
}

# The sentence that says how the networks of a search result were fitted,
# or NULL when none was.
.hv_fit_sentence <- function(object) {
  if (identical(attr(object, "model"), .hv_general_word))
    return(.hv_general_fit_sentence(object))
  # a one-category network (the baseline of several counts) is its own
  # maximum-likelihood fit in closed form
  nets <- Filter(function(net) any(lengths(net@categories) > 1L), unclass(object))
  infos <- Filter(Negate(is.null), lapply(nets, function(net) attr(net@likelihood, "fit")))
  if (!length(infos))
    return(NULL)
  nobs <- unique(vapply(infos, function(i) as.integer(i$nobs), integer(1)))
  stopped <- sum(!vapply(infos, function(i) isTRUE(i$converged), logical(1)))
  which <- if (length(infos) == length(nets)) "every network" else
    sprintf("%d of the %d networks", length(infos), length(nets))
  sprintf("%s fitted by exact EM on %s%s; loglik and score are the search's own",
          which, if (length(nobs) == 1L) .hv_count_of(nobs, "observation") else "its observations",
          if (stopped) sprintf(" (%d stopped at maxIter before converging)", stopped) else "")
}

# What the fit of `info` (hvFitInfo) climbed: its log-likelihood, or with a
# prior its log-posterior.
.hv_fit_climbed <- function(info) {
  if (is.null(info$prior)) info$loglik else info$starts[info$best]
}

hvFitInfo <- function(network) {
  if (!(is(network, "hvNetwork") || is(network, "kovNetwork")))
    stop(.hv_not_network(network, "network"), call. = FALSE)
  .hv_fit_info(network)
}

# hvFitInfo of what is known to be a network.
.hv_fit_info <- function(network) attr(network@likelihood, "fit")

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
  if (is.null(x$prior)) {
    cat(sprintf("log-likelihood %s\n", .hv_format_number(x$loglik)))
  } else {
    print(x$prior)
    cat(sprintf("log-likelihood at the posterior mode %s; log-posterior (log-likelihood plus log prior) %s\n",
                .hv_format_number(x$loglik), .hv_format_number(.hv_fit_climbed(x))))
  }
  if (length(x$starts) > 1L)
    cat(sprintf("final %s of each start:", if (is.null(x$prior)) "log-likelihood" else "log-posterior"),
        format(signif(x$starts, 8)), "\n")
  if (length(x$floored))
    cat("floored (collapsed):", paste(x$floored, collapse = ", "), "\n")
  if (isTRUE(x$embedded))
    cat("started from the fit of a network with a subset of its arcs\n")
  invisible(x)
}
