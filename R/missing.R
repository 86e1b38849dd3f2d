# Searches on data with missing values.  The structure search scores parent
# sets on complete observations, so the structures are proposed from data
# made complete: first the complete rows alone (or, with too few of them,
# every row with its column means in the gaps), then, round after round,
# every row with its missing values filled by the exact predictions of the
# network chosen so far (the posterior mean of each missing value given
# every observed value of its row).  The rounds stop when the chosen
# network's structure comes back unchanged, or after
# getOption("halvik.fillRounds", 3) rounds (0: the complete rows only).
# Whatever proposed them, the networks are then scored on every row.
#
# Measured (bench/missing.R) on airquality and on iris with 20% of its
# cells masked: the filled rounds give networks whose observed-data BIC on
# all rows is lower than that of the networks proposed from the complete
# rows alone, and they work when few or no rows are complete.  Predicting
# from the chosen network fitted first (hvFit on all rows) gives the same
# best BIC once the networks are fitted (with the search's parameters a
# little lower on two cases, higher on the third), and the rounds seldom go
# past the first before the structure comes back unchanged: so the rounds
# predict from the network as the search left it, 3 of them at most.

# Stops on NaN: a missing value is NA, and NaN is taken for a computation
# gone wrong upstream.
.hv_check_nan <- function(data) {
  if (is.double(data) && anyNA(data) && any(is.nan(data)))
    stop("'data' must not contain NaN (not a number); missing values are NA", call. = FALSE)
  invisible(data)
}

# Rows of `data` with at least one value; rows without any say nothing and
# are dropped with a warning.  Stops when no row or some column has no
# value at all.
.hv_rows_with_values <- function(data) {
  if (!anyNA(data))
    return(rep(TRUE, nrow(data)))
  seen <- rowSums(!is.na(data)) > 0
  if (!any(seen))
    stop("'data' has no observed value", call. = FALSE)
  empty <- colSums(!is.na(data)) == 0
  if (any(empty))
    stop(sprintf("'data' %s %s %s no observed value", .hv_noun(sum(empty), "column"),
                 paste(colnames(data)[empty], collapse = ", "),
                 if (sum(empty) == 1L) "has" else "have"), call. = FALSE)
  if (!all(seen))
    warning(sprintf("dropped %s without any value", .hv_count_of(sum(!seen), "observation")),
            call. = FALSE)
  seen
}

# The networks a search proposes for `x` (rows with missing values as NA;
# `complete` marks the complete rows), and the rows the last search ran on.
# `search(rows, used)` runs the structure search on the complete matrix
# `rows`, made from the rows `used` of `x`, and returns its networks.
.hv_propose <- function(search, x, complete, criterion, word,
                        rounds = getOption("halvik.fillRounds", 3L)) {
  if (all(complete))
    return(list(nets = search(x, complete), rows = x, rounds = 0L, method = "complete"))
  first <- if (sum(complete) >= 2L * ncol(x)) x[complete, , drop = FALSE]
           else .hv_fill_means(x)
  used <- if (sum(complete) >= 2L * ncol(x)) complete else rep(TRUE, nrow(x))
  nets <- search(first, used)
  rows <- first
  done <- 0L
  previous <- NULL
  while (done < rounds && length(nets)) {
    chosen <- .hv_chosen_of(nets, x, criterion, word)
    if (is.null(chosen))
      break
    shape <- .hv_structure(chosen)
    if (identical(shape, previous))
      break
    previous <- shape
    rows <- .hv_fill(chosen, x)
    nets <- search(rows, rep(TRUE, nrow(x)))
    done <- done + 1L
  }
  list(nets = nets, rows = rows, rounds = done,
       method = if (done) "filled" else if (all(used)) "means" else "complete")
}

# The network of `nets` that `criterion` chooses, with the figures on every
# row of `x`; NULL when none can be scored.  Only networks whose exact
# inference is within the budget can fill the missing values.
.hv_chosen_of <- function(nets, x, criterion, word) {
  nets <- nets[!.hv_exact_plans(nets, word)$over]
  observed <- .hv_observed_logliks(nets, x, word, who = NULL)
  fig <- .hv_figures(nets, observed, nrow(x), nrow(x), data = x)
  best <- .hv_best(fig, criterion)
  if (is.na(best)) NULL else nets[[best]]
}

# `x` with its missing values replaced by the exact predictions of `net`.
.hv_fill <- function(net, x) {
  filled <- predict(net, x)
  attributes(filled) <- attributes(x)
  filled
}

# `x` with every missing value replaced by its column's mean.
.hv_fill_means <- function(x) {
  for (k in seq_len(ncol(x))) {
    gap <- is.na(x[, k])
    if (any(gap))
      x[gap, k] <- mean(x[, k], na.rm = TRUE)
  }
  x
}

# How a result's structures were proposed, when its data had missing
# values, or NULL.
.hv_proposal_sentence <- function(object) {
  data <- attr(object, "data")
  how <- attr(object, "proposal")
  if (is.null(data) || is.null(how) || !anyNA(data))
    return(NULL)
  incomplete <- sum(!stats::complete.cases(data))
  from <- switch(how$method,
    filled = sprintf("every row completed by the exact predictions of the network chosen (%s)",
                     .hv_count_of(how$rounds, "round")),
    means = "every row completed by its columns' means",
    sprintf("the %s", .hv_count_of(attr(object, "searchRows"), "complete row")))
  stopped <- if (!is.null(how$stopped))
    sprintf(" (the rounds stopped early: %s)", how$stopped) else ""
  sprintf("%s of %d have missing values: structures proposed from %s%s; every network scored on all rows",
          .hv_count_of(incomplete, "observation"), nrow(data), from, stopped)
}
