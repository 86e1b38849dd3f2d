# Structure learning for a fixed node order: the user's entry point and the
# result's print and summary methods.

hvSearch <- function(data, numCategories = 2L, model = "gaussian", variance = NULL,
                     mean = NULL, maxParents = 2L,
                     maxComplexity = NULL, order = NULL, parentsPool = NULL,
                     fixedParentsPool = NULL, perturbations = NULL, emIterations = NULL,
                     stopDelta = NULL, stopDeltaAfter = 2L, selectMode = 2L, echo = FALSE,
                     criterion = "BIC", starts = 1L, progress = interactive(),
                     cluster = NULL, refine = TRUE, climb = TRUE, whitelist = NULL,
                     blacklist = NULL, prior = NULL, categories) {
  categories <- .hv_renamed(numCategories, if (!missing(categories)) categories,
                            "numCategories", "categories", "hvSearch",
                            missing(numCategories), missing(categories))
  # checked whether or not it is used: one count runs here, whatever it says
  .hv_backend(cluster)
  cols <- .hv_general_columns(data, model, variance, mean)
  if (!is.null(cols)) {
    .hv_own_models(prior = prior)
    args <- mget(setdiff(names(formals(hvSearch)), c("data", "categories")))
    args$numCategories <- categories
    standin <- function(xs, ...) do.call(hvSearch, utils::modifyList(
      args, list(data = xs, model = "gaussian", variance = NULL, mean = NULL, refine = FALSE,
                 climb = FALSE, ...)))
    # the structures of the stand-in's search, which it has checked
    space <- function(p) {
      vars <- cols$name
      ord <- if (is.null(order)) seq_len(p) else .hv_vars(order, vars, "order")
      pools <- .hv_pools_with_arcs(.hv_pool(parentsPool, vars, "parentsPool", unlisted = seq_len(p)),
                                   .hv_pool(fixedParentsPool, vars, "fixedParentsPool",
                                            unlisted = integer(0)),
                                   .hv_arc_lists(whitelist, blacklist, vars, ord), vars)
      .hv_order_space(ord, pools$pool, pools$fixed, max(maxParents, lengths(pools$fixed)))
    }
    return(.hv_search_general(data, cols, standin, refine, climb, criterion, space, match.call(),
                              free = is.null(variance), linear = args))
  }
  sets <- .hv_count_sets(categories, NCOL(data))
  if (!is.null(sets))
    return(.hv_search_counts(data, sets, .hv_search_args(environment()), cluster, match.call()))
  criterion <- .hv_criterion(NULL, criterion)
  rows <- .hv_search_rows(data)
  x <- rows$x
  keep <- rows$kept
  vars <- colnames(x)
  p <- ncol(x)
  cols <- .hv_columns(x, model, variance)
  word <- .hv_one_model(cols)
  facts <- .hv_model_row(word)
  if (facts$nonNegative && min(x, na.rm = TRUE) < 0)
    stop(sprintf("'data' must be non-negative for the %s model", facts$title), call. = FALSE)
  .hv_check_counts(x, word)
  .hv_check_span(x, facts)
  cats <- .hv_count_arg(.hv_by_column(categories, vars, "numCategories"), "numCategories", p,
                        min = 2L)
  .hv_check_rows_per_category(nrow(x), max(cats))
  maxParents <- .hv_count_arg(maxParents, "maxParents", 1L, min = 0L)
  ord <- if (is.null(order)) seq_len(p) else .hv_vars(order, vars, "order")
  if (length(ord) != p || anyDuplicated(ord))
    stop("'order' must name every column of 'data' exactly once", call. = FALSE)
  pool <- .hv_pool(parentsPool, vars, "parentsPool", unlisted = seq_len(p))
  fixed <- .hv_pool(fixedParentsPool, vars, "fixedParentsPool", unlisted = integer(0))
  .hv_check_fixed(fixed, pool, ord, vars)
  # the lists of arcs join the pools (R/arcs.R)
  arcs <- .hv_arc_lists(whitelist, blacklist, vars, ord)
  pools <- .hv_pools_with_arcs(pool, fixed, arcs, vars)
  pool <- pools$pool
  fixed <- pools$fixed
  if (!is.null(fixed)) {
    maxParents <- max(maxParents, lengths(fixed))
  }
  if (is.null(maxComplexity)) {
    maxComplexity <- .hv_largest_complexity(cats, ord, maxParents, word)
  } else {
    maxComplexity <- .hv_count_arg(maxComplexity, "maxComplexity", 1L, min = 0L)
  }
  stop_rule <- .hv_em_stop(emIterations, stopDelta)
  emIterations <- stop_rule$emIterations
  stopDelta <- stop_rule$stopDelta
  stopDeltaAfter <- .hv_count_arg(stopDeltaAfter, "stopDeltaAfter", 1L, min = 0L)
  selectMode <- .hv_count_arg(selectMode, "selectMode", 1L, min = 0L)
  .hv_flag_arg(echo, "echo")
  starts <- .hv_count_arg(starts, "starts", 1L, min = 1L)
  fit <- .hv_search_fit_control(refine, prior, word)
  # the climb's networks have no search score to choose by
  climbing <- .hv_climb_control(climb)
  if (criterion == "score")
    climbing <- NULL
  pert <- NULL
  if (!is.null(perturbations)) {
    pert <- .hv_perturbations(perturbations, data, keep)
    # The exact EM takes every value as observed; values set by
    # intervention would bias its parameters, so the networks stay as the
    # search, which leaves them out, found them.
    if (!is.null(fit) && any(pert != 0L)) {
      warning("hvSearch: the networks are returned as the search found them, not fitted: the exact EM fit would take the values 'perturbations' marks as set by intervention for observed ones (fit them with hvFit to do so)",
              call. = FALSE)
      fit <- NULL
    }
  }
  # The search on complete rows `xs`, rows `used` of x.
  samples <- NULL
  search <- function(xs, used) {
    # One start: the data go as they are, one column per node, which the
    # search reads in place when they are doubles in the node order (no
    # copy on either side).  Restarts read them in the routine's layout,
    # one row per node: the one copy on the R side, kept for the figures.
    if (starts > 1L) {
      samples <<- t(xs)
      dimnames(samples) <<- NULL
      storage.mode(samples) <<- "double"
      given <- samples
      routine <- hvSearchProgressC
    } else {
      given <- xs
      if (!is.double(given))
        storage.mode(given) <- "double"
      routine <- hvSearchColumnsC
    }
    pr <- if (is.null(pert) || all(used)) pert else pert[, used, drop = FALSE]
    # The arguments of hvSearchOrderC, in its order (.Call passes them by
    # position; the names are for the R code that reads them back).
    request <- list(samples = given, perturbations = pr, categories = cats,
                    maxParents = maxParents, maxComplexity = as.integer(maxComplexity),
                    order = ord, parentsPool = pool, fixedParentsPool = fixed,
                    emIterations = emIterations, stopDelta = stop_rule$passed,
                    stopDeltaAfter = stopDeltaAfter, selectMode = selectMode, model = word,
                    echo = echo)
    bar <- .hv_progress_bar(progress, echo, p, emIterations, stop_rule$relative)
    offset <- .hv_search_offset(xs, pr, word)
    nets <- .hv_run_search(routine, c(request, list(progress = bar$report)), vars, offset)
    if (!is.null(bar))
      bar$done()
    if (starts > 1L)
      nets <- .hv_restarts(nets, request, xs, vars, starts, criterion, offset)
    nets <- .hv_add_white(nets, arcs, word)
    em <<- .hv_em_facts(attr(nets, "emStop"), emIterations, stopDelta, stop_rule$relative)
    nets
  }
  em <- NULL
  proposal <- .hv_propose(search, x, rows$complete, criterion, word)
  nets <- proposal$nets
  .hv_warn_unsettled(em)
  # complete data: the search's copy serves, when it made one; else one
  # copy in the module's layout, in the networks' node order, serves the
  # fits, the climb and the figures alike
  mine <- if (identical(proposal$method, "complete") && all(rows$complete)) samples
  if (is.null(mine) && !is.null(fit) && length(nets))
    mine <- .hv_module_samples(x, .hv_node_columns(nets[[1]], x))
  if (is.null(fit)) {
    # networks left as found keep every start's networks, so that a later
    # fit can compare the starts on fitted figures (hvOrderSearch does);
    # the score's choice while searching is final
    if (criterion == "score")
      attr(nets, "starts") <- NULL
    observed <- .hv_observed_logliks(nets, x, word, mine)
  } else {
    fitted <- .hv_refine_starts(nets, x, word, fit, criterion, mine, progress = progress && !echo)
    space <- .hv_order_space(ord, pool, fixed, maxParents, maxComplexity)
    climbed <- .hv_climb_result(fitted$nets, fitted$observed, x, word, fit, space, criterion,
                                climbing, samples = mine, progress = progress && !echo)
    nets <- climbed$nets
    observed <- climbed$observed
  }
  figures <- .hv_figures(nets, observed, nrow(proposal$rows), nrow(x), data = x)
  .hv_warn_collapsed(nets, figures, x)
  res <- structure(nets, class = "hvSearchResult", n = nrow(x), model = .hv_model_name(word),
            variance = .hv_model_variance(word), variables = vars, dropped = sum(!keep),
            data = x, criterion = criterion, figures = figures,
            searchRows = nrow(proposal$rows), proposal = proposal[c("method", "rounds")],
            em = em, arcs = arcs, climb = if (!is.null(fit)) climbed$facts, prior = fit$prior,
            call = match.call())
  .hv_keep_icl(res)
}

# The networks found by a search routine, nodes named after the columns,
# `offset` (.hv_search_offset) added to every log-likelihood it computed.
.hv_run_search <- function(routine, args, vars, offset = 0) {
  nets <- do.call(.Call, c(list(routine), args))
  if (is.null(nets))
    nets <- list()
  # Node p of every network found is column ord[p] of the data.
  ord <- args$order
  named <- lapply(nets, function(net) {
    net@nodes <- vars[ord]
    if (!is.na(.hv_loglik_value(net@likelihood[1])))
      net@likelihood[1] <- net@likelihood[1] + offset
    net
  })
  # how the search ended (R/settle.R)
  attr(named, "emStop") <- attr(nets, "emStop")
  named
}

# What the search's log-likelihoods on the complete rows `xs` leave out:
# the Poisson density's -log(x!) of every value it scores (every value but
# those `pert`, the routine's layout, marks as set by intervention).  The
# same for every network of one search, it changes no choice the search
# makes; added back, it puts the search's figures on the scale of the
# density itself, which the one-category baseline and the fitted figures
# use, so that searches on different counts compare.  0 for the other
# models, whose search log-likelihoods are whole.
.hv_search_offset <- function(xs, pert, word) {
  if (.hv_model_row(word)$name != "poisson")
    return(0)
  if (is.null(pert))
    return(-.hv_log_factorials(xs))
  -.hv_log_factorials(xs[t(pert) == 0L])
}

# The sum of log(x!) over the values of `x`, missing values aside.
.hv_log_factorials <- function(x) sum(lgamma(x[!is.na(x)] + 1))

# The observations as a numeric matrix with column names (`x`: every row
# with at least one value, missing values as NA), which rows of the input
# they are (`kept`) and which of them are complete (`complete`).  `x` is
# the input itself when that is already such a matrix.
.hv_search_rows <- function(data) {
  .hv_note_logical(data)
  if (is.data.frame(data)) {
    num <- vapply(data, function(v) is.numeric(v) || is.logical(v), logical(1))
    if (!all(num))
      stop(sprintf("'data' must be numeric; %s %s %s not", .hv_noun(sum(!num), "column"),
                   paste(names(data)[!num], collapse = ", "), .hv_noun(sum(!num), "is", "are")),
           call. = FALSE)
    data <- as.matrix(data)
  }
  if (!is.matrix(data) || !(is.numeric(data) || is.logical(data)))
    stop("'data' must be a numeric matrix or data frame (one row per observation)",
         call. = FALSE)
  if (ncol(data) < 2L)
    stop("'data' must have at least 2 columns (variables)", call. = FALSE)
  if (!nrow(data))
    stop("'data' has no rows: one row per observation is needed", call. = FALSE)
  if (is.null(colnames(data)))
    colnames(data) <- paste0("V", seq_len(ncol(data)))
  if (anyNA(colnames(data)) || !all(nzchar(colnames(data))))
    stop("'data' has columns without a name; name every column", call. = FALSE)
  twice <- unique(colnames(data)[duplicated(colnames(data))])
  if (length(twice))
    stop(sprintf("'data' must have distinct column names; %s %s more than once",
                 paste(twice, collapse = ", "), .hv_noun(length(twice), "appears", "appear")),
         call. = FALSE)
  if (.hv_any_infinite(data))
    stop("'data' must not contain infinite values", call. = FALSE)
  .hv_check_nan(data)
  kept <- .hv_rows_with_values(data)
  plain <- all(names(attributes(data)) %in% c("dim", "dimnames"))
  x <- if (all(kept) && plain) data else data[kept, , drop = FALSE]
  list(x = x, kept = kept, complete = stats::complete.cases(x))
}

# Whether a matrix holds Inf or -Inf (missing values aside), found without
# a matrix of flags.
.hv_any_infinite <- function(x) {
  if (!is.double(x))
    return(FALSE)
  # Without a value that is not missing, min is Inf and max -Inf.
  suppressWarnings(min(x, na.rm = TRUE) == -Inf || max(x, na.rm = TRUE) == Inf)
}

# Stops when a column's values are too large for the search's sums in
# double precision: the means sum n values, the Gaussian variance n squared
# deviations, each at most the column's range.  Poisson log-likelihoods sum
# n terms x log(mean), which must stay below the largest figure the module
# reports (its failure value, -.hv_loglik_missing), or the search's figures
# read as missing.  Every column passes when the whole matrix's range does
# (the usual case, checked without copying a column).
.hv_check_span <- function(x, facts) {
  n <- nrow(x)
  counts <- identical(facts$name, "poisson")
  fits <- function(lo, hi) {
    span <- hi - lo
    top <- max(abs(lo), abs(hi))
    is.finite(n * top) && is.finite(n * span) &&
      (!(facts$variance || facts$categoryParameters > 1L) || is.finite(n * span^2)) &&
      (!counts || n * top * max(1, log(top)) < -.hv_loglik_missing)
  }
  if (fits(min(x, na.rm = TRUE), max(x, na.rm = TRUE)))
    return(invisible(x))
  big <- vapply(seq_len(ncol(x)), function(k) {
    v <- x[, k]
    !fits(min(v, na.rm = TRUE), max(v, na.rm = TRUE))
  }, logical(1))
  if (any(big))
    stop(sprintf("'data' %s %s: the values are too large for the %s model in double precision (%s); rescale them",
                 .hv_noun(sum(big), "column"), paste(colnames(x)[big], collapse = ", "),
                 facts$title,
                 if (counts) sprintf("the log-likelihood's sums over the observations pass %.3g, the largest figure the search reports", -.hv_loglik_missing)
                 else "sums over the observations overflow"), call. = FALSE)
  invisible(x)
}

# A vector of one value per column given by name (`value` named after the
# columns `vars`) in the columns' order; an unnamed one as it is.  Taken by
# position, a named vector in another order would give the values to the
# wrong columns.
.hv_by_column <- function(value, vars, arg) {
  named <- names(value)
  if (is.null(named) || is.list(value))
    return(value)
  unknown <- setdiff(named, vars)
  missing <- setdiff(vars, named)
  if (length(unknown) || length(missing) || anyDuplicated(named))
    stop(sprintf("'%s' is named, so its names must be the columns of 'data', each once%s%s%s", arg,
                 if (length(missing)) paste0("; no value for ", paste(missing, collapse = ", ")) else "",
                 if (length(unknown)) paste0("; not columns: ", paste(unknown, collapse = ", ")) else "",
                 if (anyDuplicated(named)) paste0("; named twice: ",
                                                  paste(unique(named[duplicated(named)]), collapse = ", "))
                 else ""), call. = FALSE)
  unname(value[match(vars, named)])
}

# A count argument: integer-valued, at least `min`, of length 1 or `n`.
.hv_count_arg <- function(value, arg, n, min) {
  if (is.numeric(value) && length(value) %in% unique(c(1L, n)) && !anyNA(value) &&
      all(value == round(value)) && any(value >= .Machine$integer.max))
    stop(sprintf("'%s' must be below %d", arg, .Machine$integer.max), call. = FALSE)
  ok <- is.numeric(value) && length(value) %in% unique(c(1L, n)) && !anyNA(value) &&
    all(value == round(value)) && all(value >= min) && all(value < .Machine$integer.max)
  if (!ok)
    stop(sprintf("'%s' must be %s integer%s of at least %d", arg,
                 if (n > 1L) sprintf("one or %d", n) else "a single",
                 if (n > 1L) "s" else "", min), call. = FALSE)
  value <- as.integer(value)
  if (n > 1L) rep_len(value, n) else value
}

# Column numbers from column names or numbers.
.hv_vars <- function(v, vars, arg) {
  if (is.character(v)) {
    idx <- match(v, vars)
    if (anyNA(idx))
      stop(sprintf("'%s' names %s: %s", arg, .hv_noun(sum(is.na(idx)), "an unknown column",
                                                      "unknown columns"),
                   paste(v[is.na(idx)], collapse = ", ")), call. = FALSE)
    return(idx)
  }
  if (is.numeric(v) && !anyNA(v) && all(v == round(v)) && all(v >= 1 & v <= length(vars)))
    return(as.integer(v))
  stop(sprintf("'%s' must hold column names or column numbers of 'data'", arg), call. = FALSE)
}

# A pool as the routine takes it: one element per column, each the allowed
# column numbers or NULL for none.  A named list may omit columns, which then
# get `unlisted`; an unnamed list must have one element per column.
.hv_pool <- function(pool, vars, arg, unlisted) {
  if (is.null(pool))
    return(NULL)
  if (!is.list(pool))
    stop(sprintf("'%s' must be a list", arg), call. = FALSE)
  p <- length(vars)
  out <- rep(list(unlisted), p)
  if (!is.null(names(pool))) {
    idx <- .hv_vars(names(pool), vars, paste0("names(", arg, ")"))
    if (anyDuplicated(idx))
      stop(sprintf("'%s' names a column twice", arg), call. = FALSE)
  } else {
    if (length(pool) != p)
      stop(sprintf("an unnamed '%s' must have one element per column of 'data' (%d)", arg, p),
           call. = FALSE)
    idx <- seq_len(p)
  }
  for (k in seq_along(pool)) {
    el <- pool[[k]]
    out[idx[k]] <- list(if (length(el)) unique(.hv_vars(el, vars, arg)) else integer(0))
  }
  lapply(out, function(v) if (length(v)) v else NULL)
}

# Fixed parents must be allowed and come before their node in the order.
.hv_check_fixed <- function(fixed, pool, ord, vars) {
  if (is.null(fixed))
    return(invisible())
  rank <- match(seq_along(vars), ord)
  for (node in seq_along(fixed)) {
    bad <- fixed[[node]][rank[fixed[[node]]] >= rank[node] |
                           (!is.null(pool) & !(fixed[[node]] %in% pool[[node]]))]
    if (length(bad))
      stop(sprintf("'fixedParentsPool': %s cannot be a parent of %s (it must be allowed and come first in 'order')",
                   paste(vars[bad], collapse = ", "), vars[node]), call. = FALSE)
  }
  invisible()
}

# Complexity of the richest network the search can build (every node with
# as many parents as allowed, each with the largest category count), but not
# above the parentless floor + 20000.
.hv_largest_complexity <- function(cats, ord, maxParents, word) {
  k <- max(cats)
  row <- .hv_model_row(word)
  own <- row$categoryParameters * cats + row$nodeParameters
  npar <- pmin(seq_along(ord) - 1L, maxParents)
  total <- sum(own[ord]) + sum(k^npar * (cats[ord] - 1L))
  # never below the floor the routine would raise it to (with a warning)
  floor <- .hv_complexity_floor(length(cats), k, word)
  # Every slot costs time in each iteration and memory in the trace, so the
  # default stops at 20000 slots above the floor.
  as.integer(max(min(total, floor + 20000), floor))
}

.hv_perturbations <- function(perturbations, data, kept) {
  if (is.data.frame(perturbations))
    perturbations <- as.matrix(perturbations)
  if (!is.matrix(perturbations) || !(is.numeric(perturbations) || is.logical(perturbations)) ||
      !identical(dim(perturbations), dim(data)) || anyNA(perturbations))
    stop("'perturbations' must be a logical or numeric matrix of the shape of 'data' without missing values",
         call. = FALSE)
  if (!all(kept))
    perturbations <- perturbations[kept, , drop = FALSE]
  m <- t(perturbations != 0)
  dimnames(m) <- NULL
  storage.mode(m) <- "integer"
  m
}

# Complexity, log-likelihood and score of every network found, with its
# observed-data log-likelihood and BIC (R/figures.R); a figure the module
# could not compute is NA.
.hv_search_table <- function(object) .hv_result_figures(object)

# Why some figures of the table `tab` are missing or not to be trusted:
# one line per reason, naming the networks by complexity.
.hv_search_notes <- function(object, tab) {
  collapsed <- if (is.null(tab$collapsed)) lapply(object, .hv_collapsed)
               else strsplit(tab$collapsed, ", ", fixed = TRUE)
  reasons <- vapply(seq_along(object), function(k) {
    r <- .hv_loglik_reason(object[[k]], collapsed[[k]])
    if (is.null(r)) NA_character_ else r
  }, character(1))
  if (all(is.na(reasons)))
    return(character(0))
  cx <- vapply(object, function(net) net@complexity, integer(1))
  hit <- !is.na(reasons)
  groups <- split(cx[hit], factor(reasons[hit], levels = unique(reasons[hit])))
  vapply(names(groups), function(r) {
    which <- if (length(groups[[r]]) == length(object)) "every network"
             else paste("complexity", .hv_ranges(groups[[r]]))
    sprintf("%s: %s", which, r)
  }, character(1), USE.NAMES = FALSE)
}

# "66-90, 98" for sorted integers.
.hv_ranges <- function(v) {
  starts <- c(TRUE, diff(v) > 1L)
  runs <- split(v, cumsum(starts))
  paste(vapply(runs, function(r) if (length(r) > 1L) sprintf("%d-%d", r[1], r[length(r)])
                                 else as.character(r), character(1)), collapse = ", ")
}

# Parents of every node by name, named by the nodes.
.hv_structure <- function(net) {
  idx <- seq_along(net@nodes)
  parents <- lapply(idx, function(i) .hv_node_names(net, as.integer(net@parents[[i]])))
  names(parents) <- .hv_node_names(net, idx)
  parents
}

summary.hvSearchResult <- function(object, criterion = NULL, ...) {
  criterion <- .hv_criterion(object, criterion)
  tab <- .hv_figures_for(object, criterion)
  best <- .hv_best(tab, criterion)
  # no network has a BIC (exact inference on each above the budget, or no
  # data kept): the search's own score chooses
  byScore <- criterion != "score" && is.na(best) && nrow(tab) > 0L
  if (byScore)
    best <- .hv_best(tab, "score")
  collapsed <- .hv_is_collapsed(tab)
  counts <- NULL
  if (!is.null(attr(object, "counts"))) {
    several <- .hv_count_tables(object, tab, best, criterion)
    tab <- several$table
    counts <- several$counts
  }
  structure(list(table = tab, best = best, criterion = criterion, counts = counts,
                 chosenBy = if (byScore) "score" else criterion,
                 parents = if (is.na(best)) NULL else .hv_structure(object[[best]]),
                 n = attr(object, "n"), model = attr(object, "model"),
                 variance = attr(object, "variance"),
                 dropped = attr(object, "dropped"), notes = .hv_search_notes(object, tab),
                 remarks = c(if (any(collapsed))
                               sprintf("collapsed: %s on a parameter collapsed onto tied values (listed above), with no BIC; %s",
                                       if (all(collapsed)) "every network leans" else
                                         sprintf("%d of the %d networks lean", sum(collapsed), length(collapsed)),
                                       if (all(collapsed)) "the chosen one is not to be trusted either (the search's warning says what to do)"
                                       else "they are not chosen"),
                             if (byScore && !all(collapsed)) sprintf("no network has a %s (print says why; options(halvik.exactBudget) bounds exact inference): the best is chosen by the search's score", criterion)
                             else if (byScore) "the best is chosen by the search's score",
                             .hv_proposal_sentence(object), .hv_em_sentence(attr(object, "em")),
                             .hv_cycle_sentence(attr(object, "em")),
                             .hv_fit_sentence(object), .hv_climb_sentence(object),
                             .hv_prior_sentence(attr(object, "prior")))),
            class = "summary.hvSearchResult")
}

# What the loglik and score columns of a result of `model` hold: the
# search's own figures, or on the general path those of the fits.
.hv_loglik_sentence <- function(model) {
  if (identical(model, .hv_general_word))
    return("loglik, score: the fitted networks' log-likelihood (as observed) and score = loglik - complexity * log(n) / 2.")
  "loglik, score: the search's own figures, on which it ranked the structures (the expected complete-data log-likelihood of its estimates; score = loglik - complexity * log(n) / 2); they are not comparable with other models."
}

print.summary.hvSearchResult <- function(x, ...) {
  cat(sprintf("%s mixture network search on %s",
              .hv_result_title(x$model, x$variance),
              .hv_count_of(x$n, "observation")))
  if (isTRUE(x$dropped > 0))
    cat(sprintf(" (%d dropped for missing values)", x$dropped))
  cat("\n")
  if (!nrow(x$table)) {
    cat("No network found.\n")
    return(invisible(x))
  }
  tab <- x$table
  # the names are in the notes below the table; the table marks the rows
  low <- .hv_is_collapsed(tab)
  tab$collapsed <- if (any(low)) ifelse(low, "yes", "")
  # an ICL not computed (the criterion is another) is left out, and so is
  # where the networks were found when the search found them all
  if (all(is.na(tab$ICL)))
    tab$ICL <- NULL
  if (!is.null(tab$found) && all(tab$found == "search"))
    tab$found <- NULL
  cat(.hv_count_of(nrow(tab), "network"), "\n", sep = "")
  cat(strwrap(.hv_loglik_sentence(x$model), exdent = 2), sep = "\n")
  cat(strwrap(sprintf("observed: the log-likelihood of the data under the network, the figure to compare; BIC = -2 observed + complexity * log(n), AIC = -2 observed + 2 complexity%s (lower is better).",
                      if (is.null(tab$ICL)) "" else ", ICL = BIC + 2 entropy of the hidden categories' posterior"),
              exdent = 2), sep = "\n")
  tab$chosen <- ifelse(seq_len(nrow(tab)) %in% x$best, "*", "")
  print(tab, row.names = FALSE, digits = 6)
  if (length(x$notes))
    cat("Not to be trusted or missing (NA):\n", paste0("  ", x$notes, "\n"), sep = "")
  for (r in x$remarks)
    cat(strwrap(paste0(toupper(substring(r, 1, 1)), substring(r, 2), "."), exdent = 2),
        sep = "\n")
  by <- if (identical(x$chosenBy, "score")) "score" else x$criterion
  if (is.na(x$best)) {
    cat(sprintf("\nNo network has a %s to choose by.\n", by))
    return(invisible(x))
  }
  if (!is.null(x$counts))
    .hv_print_counts(x)
  cat(sprintf("\nChosen network (best %s): %scomplexity %d\n", by,
              if (is.null(tab$categories)) "" else
                paste0(.hv_count_labels(tab$categories[x$best]), ", "),
              tab$complexity[x$best]))
  for (node in names(x$parents)) {
    pa <- x$parents[[node]]
    cat(sprintf("  %s <- %s\n", node, if (length(pa)) paste(pa, collapse = ", ") else "(none)"))
  }
  invisible(x)
}

print.hvSearchResult <- function(x, ...) {
  print(summary(x))
  invisible(x)
}

`[.hvSearchResult` <- function(x, i) {
  out <- unclass(x)[i]
  mostattributes(out) <- attributes(x)
  names(out) <- names(x)[i]
  fig <- attr(x, "figures")
  if (is.data.frame(fig) && nrow(fig) == length(x)) {
    fig <- fig[stats::setNames(seq_along(x), names(x))[i], , drop = FALSE]
    rownames(fig) <- NULL
    attr(out, "figures") <- fig
  }
  out
}
