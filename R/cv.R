# k-fold cross-validation of a search, in the manner of bnlearn's bn.cv:
# the rows are split into k folds at random (R's generator, so set.seed
# reproduces them), the search runs on all rows but a fold's and its
# chosen network scores the fold's rows.  The loss is minus the held-out
# log-likelihood per observation, bnlearn's "logl" loss; for a `target`
# column also the error of predicting it from the other values of its row.

hvCV <- function(data, k = 10L, ..., target = NULL, orders = FALSE, cluster = NULL,
                 workerThreads = 1L) {
  how <- .hv_resampling(data, list(...), "hvCV", orders, cluster, workerThreads)
  x <- how$x
  n <- how$n
  k <- .hv_count_arg(k, "k", 1L, min = 2L)
  if (k > n)
    stop(sprintf("'k' is %d, more than the %d observations", k, n), call. = FALSE)
  if (!is.null(target) && (!is.character(target) || length(target) != 1L ||
                           !(target %in% colnames(x))))
    stop("'target' must name one column of 'data'", call. = FALSE)
  actual <- if (!is.null(target)) x[, target]
  # a categorical target's error is the share of its values predicted wrong
  categorical <- !is.null(target) && !is.null(how$cols) &&
    how$cols$model[match(target, how$cols$name)] == "categorical"
  wrong <- if (categorical) function(p, a) mean(as.character(p) != as.character(a), na.rm = TRUE)
           else function(p, a) mean((p - a)^2, na.rm = TRUE)
  fold <- sample(rep_len(seq_len(k), n))
  nets <- .hv_resample_networks(how, lapply(seq_len(k), function(f) which(fold != f)))
  loglik <- numeric(n)
  # (a categorical column's predictions are its levels, as predict gives them)
  predicted <- if (categorical)
    factor(rep(NA, n), levels = how$cols$levels[[match(target, how$cols$name)]])
  else if (!is.null(target)) rep(NA_real_, n)
  for (f in seq_len(k)) {
    held <- which(fold == f)
    test <- x[held, , drop = FALSE]
    loglik[held] <- logLik(nets[[f]], test, perObservation = TRUE)
    if (!is.null(target)) {
      masked <- test
      masked[, target] <- NA
      predicted[held] <- predict(nets[[f]], masked)[, target]
    }
  }
  per <- data.frame(fold = seq_len(k), n = tabulate(fold, k),
                    loglik = vapply(seq_len(k), function(f) sum(loglik[fold == f]), numeric(1)))
  per$loss <- -per$loglik / per$n
  if (!is.null(target))
    per$error <- vapply(seq_len(k), function(f) wrong(predicted[fold == f], actual[fold == f]),
                        numeric(1))
  structure(list(fold = fold, loglik = loglik, loss = -mean(loglik), folds = per,
                 target = target, categorical = categorical, predicted = predicted,
                 error = if (!is.null(target)) wrong(predicted, actual),
                 networks = nets, orders = orders, call = match.call()),
            class = "hvCV")
}

print.hvCV <- function(x, ...) {
  line <- function(label, value) cat(sprintf("  %-38s %s\n", paste0(label, ":"), value))
  cat("\n  k-fold cross-validation of a mixture network search\n\n")
  search <- x$call
  search[[1]] <- as.name(if (isTRUE(x$orders)) "hvOrderSearch" else "hvSearch")
  search$data <- search$k <- search$target <- search$cluster <- search$workerThreads <- NULL
  search$orders <- NULL
  line("search", paste(deparse(search, width.cutoff = 200L), collapse = " "))
  line("number of folds", nrow(x$folds))
  line("observations", length(x$loglik))
  line("loss function", "minus the held-out log-likelihood per observation")
  line("expected loss", format(x$loss, digits = 6))
  line("held-out log-likelihood", format(sum(x$loglik), digits = 6))
  if (!is.null(x$target))
    line(sprintf("%s of %s", if (isTRUE(x$categorical)) "misclassification rate"
                 else "mean squared error", x$target), format(x$error, digits = 6))
  cat("\n")
  invisible(x)
}

as.data.frame.hvCV <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- data.frame(fold = x$fold, loglik = x$loglik)
  if (!is.null(x$target))
    out$predicted <- x$predicted
  if (!is.null(row.names))
    rownames(out) <- row.names
  out
}
