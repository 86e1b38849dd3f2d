# The search of networks whose columns carry models of their own.  The
# module's structure search scores parent sets under one of its own models
# only, so the structures are proposed by it on a stand-in of the data
# (every column Gaussian, a categorical column as its spread level codes,
# .hv_standin), with every argument of the call (several counts, orders,
# pools, missing values), and each structure it returns is then fitted by
# the general EM (R/general.R) from the stand-in's posteriors.  The
# figures of the result (log-likelihood, score, BIC) are those of the
# fitted networks on the data, so the criterion chooses among them on the
# columns' own models.

# The description of `data`'s columns when they need the general path
# (columns of several models, categorical columns, linear means), else
# NULL: one model for all goes through the module as it always did.
.hv_general_columns <- function(data, model, variance, mean = NULL) {
  if (!(is.data.frame(data) || is.matrix(data)) || NCOL(data) < 1L)
    return(NULL)
  if (!is.data.frame(data) && !is.numeric(data) && !is.logical(data))
    return(NULL)
  cols <- .hv_columns(data, model, variance, mean)
  if (is.na(.hv_columns_word(cols))) cols else NULL
}

# A search on the general path: `search(xs)` runs the module's search
# (hvSearch or hvOrderSearch, with the call's arguments, refits and climb
# left out) on the stand-in `xs`; `refine`, `climb` and `criterion` are
# the call's, `space(p)` the structures the climb may visit; `free` says
# that the call left the variance to the default (R/general_starts.R).
.hv_search_general <- function(data, cols, search, refine, climb, criterion, space, call,
                               free = FALSE, linear = NULL) {
  if (ncol(data) < 2L)
    stop("'data' must have at least 2 columns (variables)", call. = FALSE)
  x <- .hv_general_data(data, cols)
  .hv_warn_one_level(x, cols)
  kept <- .hv_rows_with_values(x)
  x <- x[kept, , drop = FALSE]
  control <- .hv_refine_control(refine)
  climbing <- if (criterion %in% c("BIC", "AIC")) .hv_climb_control(climb)
  fit <- if (is.null(control)) list(tol = 1e-8, maxIter = 0L) else control
  floors <- .hv_column_floors(x, cols)
  proposed <- .hv_general_proposals(x, data[which(kept), , drop = FALSE], cols, search, fit,
                                    criterion, floors, .hv_linear_settings(linear, space, cols))
  found <- proposed$found
  nets <- proposed$nets
  starts <- .hv_linear_starts(cols, x, proposed$xs, fit, criterion, free, floors)
  if (!is.null(starts))
    nets <- Map(starts, unclass(found), nets)
  # the orders to climb for one category: the one the stand-in's search
  # chose (where it chooses one) and that of each count's best network
  orders <- c(list(match(attr(found, "order"), cols$name)),
              lapply(nets[.hv_best_of_counts(nets, nrow(x))], .hv_parents_first))
  reach <- space(ncol(x))
  nets <- .hv_with_single_category(nets, attr(found, "counts"), cols, x, floors, fit, reach,
                                   orders, criterion)
  nets <- .hv_with_shared(nets, cols, x, floors, fit, free, reach, orders, criterion)
  observed <- .hv_general_observed(nets)
  if (anyNA(observed))
    warning(sprintf("hvSearch: %d of the %d networks could not be fitted (their exact inference is above options(halvik.exactBudget), or some observation is impossible under them): their figures are NA",
                    sum(is.na(observed)), length(nets)), call. = FALSE)
  .hv_warn_unsettled_fits(nets, control)
  climbed <- .hv_general_climb(nets, observed, x, control, reach, criterion, climbing,
                               floors)
  nets <- .hv_with_share_climb(climbed$nets, x, floors, control, criterion)
  observed <- .hv_general_observed(nets)
  # the search's own figures of a general network are those of its fit
  nets <- Map(function(net, ll) {
    if (!is.na(ll))
      attr(net@likelihood, "fit")$search <- ll
    net
  }, nets, observed)
  keep <- attributes(found)
  # the stand-in's networks of every start are not this result's
  keep$names <- keep$starts <- NULL
  attributes(nets) <- keep
  attr(nets, "model") <- .hv_general_word
  attr(nets, "variance") <- NULL
  attr(nets, "columns") <- cols
  attr(nets, "data") <- data[which(kept), , drop = FALSE]
  attr(nets, "figures") <- .hv_figures(unclass(nets), observed, nrow(x), nrow(x), data = x)
  .hv_warn_collapsed(unclass(nets), attr(nets, "figures"), attr(nets, "data"))
  attr(nets, "climb") <- climbed$facts
  attr(nets, "call") <- call
  nets
}

# The structures of `search` on the stand-in of the rows `x` (`data` as
# the user gave them), each fitted
# by the general EM under `fit` ("found": the stand-in's result, "nets":
# the fits).  With linear means and missing Gaussian values, the
# stand-in's search would complete its rows from a Gaussian model without
# slopes; so it proposes from its complete rows (or column means) only,
# and then, round after round as .hv_propose does, every row is completed
# by the exact predictions of the fitted network `criterion` chooses
# (their conditional means given every observed value of the row), until
# the chosen structure comes back unchanged or after
# getOption("halvik.fillRounds", 3) rounds.  The rounds choose among
# brief fits (10 EM iterations at most), and the last round's fits then
# carry on to `fit`.  With `linear` (.hv_linear_settings), the structures
# of every count of two or more categories are those of the search that
# scores linear families (R/linear_search.R), started from the fit of the
# stand-in's network of that count (their place in "found" is NULL).
.hv_general_proposals <- function(x, data, cols, search, fit, criterion, floors,
                                  linear = NULL) {
  propose <- function(rows, fit) {
    xs <- .hv_standin(rows, cols)
    attr(xs, "idx") <- NULL
    # the stand-in's own warnings (a Gaussian model of level codes) are
    # not the user's; its errors are
    # when linear families are searched, the stand-in's search gives their
    # starts only: two iterations
    found <- withCallingHandlers(if (is.null(linear)) search(xs)
                                 else search(xs, emIterations = 2L, stopDelta = 0),
                                 warning = function(w) invokeRestart("muffleWarning"))
    fit_one <- function(net) {
      g <- .hv_general_from(net, cols, x, xs, floors)
      tryCatch(.hv_general_em(g, x, fit, "hvSearch", floors), error = function(e) g)
    }
    chosen <- if (is.null(linear)) .hv_general_rivals(found, fit_one, criterion, x)
              else .hv_linear_proposals(found, fit_one, rows, x, fit, floors, linear)
    c(chosen, list(xs = xs))
  }
  gauss <- cols$model == "gaussian"
  if (!any(cols$mean %in% "linear") || !anyNA(x[, gauss, drop = FALSE]))
    return(propose(x, fit))
  rounds <- getOption("halvik.fillRounds", 3L)
  brief <- list(tol = fit$tol, maxIter = min(fit$maxIter, 10L))
  old <- options(halvik.fillRounds = 0L)
  out <- tryCatch(propose(x, brief), finally = options(old))
  done <- 0L
  previous <- NULL
  stopped <- NULL
  while (done < rounds && length(out$nets)) {
    observed <- .hv_general_observed(out$nets)
    best <- .hv_best(.hv_figures(out$nets, observed, nrow(x), nrow(x)), criterion)
    if (is.na(best) || identical(.hv_structure(out$nets[[best]]), previous))
      break
    previous <- .hv_structure(out$nets[[best]])
    filled <- tryCatch(.hv_general_predict(out$nets[[best]], data), error = identity)
    if (inherits(filled, "error")) {
      stopped <- .hv_rounds_stopped(done, rounds, filled)
      break
    }
    out <- propose(.hv_general_data(filled, cols), brief)
    done <- done + 1L
  }
  out$nets <- lapply(out$nets, function(g)
    tryCatch(.hv_general_em(g, x, fit, "hvSearch", floors), error = function(e) g))
  if (done) {
    attr(out$found, "proposal") <- list(method = "filled", rounds = done)
    attr(out$found, "searchRows") <- nrow(x)
  }
  if (!is.null(stopped))
    attr(out$found, "proposal")$stopped <- stopped
  out
}

# Warns that the missing-value rounds stopped after `done` of `rounds`
# because the predictions that complete the rows failed with `e` (their
# couplings keep every missing value, so they can pass the exact-inference
# budget where the fits do not); returns the reason, for the result.
.hv_rounds_stopped <- function(done, rounds, e) {
  why <- conditionMessage(e)
  warning(sprintf("hvSearch: the missing-value rounds stopped after %d of %d: the rows could not be completed by exact predictions (%s); the structures stand as proposed from %s",
                  done, rounds, why,
                  if (done) "the rows completed by the last round" else "the complete rows"),
          call. = FALSE)
  why
}

# Per count of categories, its network of the lowest BIC among `nets`
# (fitted to n rows).
.hv_best_of_counts <- function(nets, n) {
  counts <- vapply(nets, function(net) paste(lengths(net@categories), collapse = ","), "")
  cx <- vapply(nets, function(net) as.double(net@complexity[1]), 0)
  bic <- .hv_bic(.hv_general_observed(nets), cx, n)
  bic[is.na(bic)] <- Inf
  unname(vapply(split(seq_along(nets), counts), function(i) i[which.min(bic[i])], integer(1)))
}

# The observed log-likelihoods of general networks, NA where unfitted.
.hv_general_observed <- function(nets) {
  vapply(nets, function(net) {
    info <- hvFitInfo(net)
    if (is.null(info)) NA_real_ else info$loglik
  }, numeric(1))
}

# The climb's fitter (R/climb.R) of general networks on the rows `x`:
# each structure warm-started from the network it moves from (its tables
# carried over as .hv_restructure does), a brief fit 3 EM iterations, a
# full one under `control`; `floors` those of x's columns.
.hv_general_fitter <- function(x, control, floors) {
  brief <- list(tol = 0, maxIter = 3L)
  list(fit = function(structures, from, quick) {
    from <- rep_len(from, length(structures))
    Map(function(pa, f) {
      net <- .hv_reshape_slopes(.hv_restructure(f$model, pa, .hv_general_word))
      fit <- tryCatch(.hv_general_em(net, x, if (quick) brief else control, "hvSearch", floors),
                      error = function(e) NULL)
      if (!is.null(fit)) .hv_em_fitted(fit)
    }, structures, from)
  })
}

# A categorical column with a single level says nothing: a warning names it.
.hv_warn_one_level <- function(x, cols) {
  one <- cols$model == "categorical" & lengths(cols$levels) < 2L
  if (any(one))
    warning(sprintf("'data': categorical %s %s %s a single level, so %s nothing about the hidden categories",
                    .hv_noun(sum(one), "column"), paste(cols$name[one], collapse = ", "),
                    .hv_noun(sum(one), "has", "have"), .hv_noun(sum(one), "it says", "they say")),
            call. = FALSE)
  invisible()
}

# One warning when fits of the search stopped at their iteration limit.
.hv_warn_unsettled_fits <- function(nets, control) {
  if (is.null(control))
    return(invisible())
  infos <- Filter(Negate(is.null), lapply(nets, hvFitInfo))
  stopped <- !vapply(infos, function(i) isTRUE(i$converged), logical(1))
  if (any(stopped))
    warning(sprintf("hvSearch: EM of %d of the %d networks stopped at maxIter = %d iterations before converging; raise refine$maxIter",
                    sum(stopped), length(infos), control$maxIter), call. = FALSE)
  invisible()
}

# How the networks of a general search were made, for its summary.
.hv_general_fit_sentence <- function(object) {
  sprintf("structures proposed by the search on the data with every column taken as Gaussian (categorical ones by their level codes), each fitted by exact EM under its columns' own models on %s; loglik and score are those of the fits",
          .hv_count_of(attr(object, "n"), "observation"))
}

# hvOrderSearch on the general path: the order search runs on the
# stand-in; `args` are the arguments it passes on to hvSearch, `...` its
# own.  The climb may visit every acyclic structure the arc lists allow.
.hv_order_search_general <- function(data, cols, args, call, ..., refine) {
  # the order search's own iterations choose the order: its stand-in
  # search runs as asked, whatever iterations the caller would cut it to
  standin <- function(xs, emIterations = NULL, stopDelta = NULL) {
    a <- utils::modifyList(args, list(model = "gaussian", variance = NULL, mean = NULL,
                                      climb = FALSE))
    do.call(hvOrderSearch, c(list(xs), a, list(..., refine = FALSE)))
  }
  space <- function(p) {
    vars <- cols$name
    pools <- .hv_pools_with_arcs(.hv_pool(args$parentsPool, vars, "parentsPool",
                                          unlisted = seq_len(p)), NULL,
                                 .hv_arc_lists(args$whitelist, args$blacklist, vars), vars)
    .hv_pool_space(matrix(TRUE, p, p), pools$pool, pools$fixed,
                   if (is.null(args$maxParents)) 2L else args$maxParents, acyclic = TRUE)
  }
  .hv_search_general(data, cols, standin, refine, if (is.null(args$climb)) TRUE else args$climb,
                     if (is.null(args$criterion)) "BIC" else args$criterion, space, call,
                     free = is.null(args$variance), linear = args)
}

# `net` whose linear means have one slope per Gaussian parent after its
# parents changed: a kept parent keeps its slope, a new one starts at 0.
.hv_reshape_slopes <- function(net) {
  for (v in which(net@columns$mean %in% "linear")) {
    par <- net@columnParameters[[v]]
    now <- net@columns$name[.hv_linear_parents(net, v)]
    slopes <- matrix(0, length(par$mean), length(now), dimnames = list(NULL, now))
    kept <- intersect(now, colnames(par$slopes))
    slopes[, kept] <- par$slopes[, kept]
    net@columnParameters[[v]]$slopes <- slopes
  }
  net@complexity <- as.integer(.hv_general_df(net))
  net
}

# With linear means, one category per node is a linear Gaussian network,
# which the stand-in's one-category baseline (no arcs) does not search: so
# when the counts include 1, the best one-category networks of every
# complexity in the best order climbed from `starts` (R/linear_ladder.R,
# on the complete rows) and every structure proposed at another count are
# also fitted with one category (on complete rows in closed form: one
# M-step with every row's weight 1 is the least squares, then one EM step,
# which sees it settled; with missing Gaussian values EM under `fit` from
# there), right after the baseline, the best of each complexity.
.hv_with_single_category <- function(nets, counts, cols, x, floors, fit, space, starts,
                                     criterion) {
  one <- vapply(counts, function(s) length(s) == 1L && s == 1, logical(1))
  if (!any(cols$mean %in% "linear") || !any(one) || !length(nets))
    return(nets)
  k1 <- vapply(nets, function(net) all(lengths(net@categories) == 1L), logical(1))
  gaps <- anyNA(x[, cols$model == "gaussian", drop = FALSE])
  rows <- if (gaps) stats::complete.cases(x[, cols$model == "gaussian", drop = FALSE])
          else TRUE
  ladder <- if (sum(rows) > 1L)
    lapply(.hv_linear_candidates(x[rows, , drop = FALSE], cols, space, starts, criterion),
           function(pa) .hv_reshape_slopes(.hv_restructure(nets[[1L]], pa, .hv_general_word)))
  pool <- c(nets[!k1], ladder)
  shape <- function(net) paste(vapply(net@parents, paste, "", collapse = ","), collapse = ";")
  shapes <- vapply(pool, shape, "")
  fresh <- which(!duplicated(shapes) & !(shapes %in% vapply(nets[k1], shape, "")))
  # missing Gaussian values leave the least squares of the observed rows
  # a start, from which EM carries on under `fit`
  closed <- if (gaps) fit else list(tol = 1e-8, maxIter = 1L)
  singles <- lapply(pool[fresh], function(net) {
    g <- .hv_single_category(net)
    r <- list(families = lapply(g@probabilities, function(p) 1),
              posterior = rep(list(matrix(1, nrow(x), 1L)), ncol(x)))
    tryCatch(.hv_general_em(.hv_general_mstep(g, x, r, floors), x, closed, "hvSearch", floors),
             error = function(e) NULL)
  })
  singles <- Filter(Negate(is.null), singles)
  # one network per complexity, as in the result of one count: the best
  cx <- vapply(singles, function(net) net@complexity, integer(1))
  ll <- vapply(singles, function(net) hvFitInfo(net)$loglik, numeric(1))
  keep <- order(cx, -ll)
  keep <- keep[!duplicated(cx[keep]) & !(cx[keep] %in% vapply(nets[k1], function(net)
    net@complexity, integer(1)))]
  append(nets, singles[keep], after = max(c(0L, which(k1))))
}

# `net` with one category per node: its structure, tables of 1, and each
# column's parameters of the first category.
.hv_single_category <- function(net) {
  p <- length(net@categories)
  net@categories <- rep(list("C1"), p)
  net@maxCategories <- 1L
  net@probabilities <- lapply(seq_len(p), function(v)
    .hv_nest_table(1, rep(1L, length(net@parents[[v]])), 1L))
  net@columnParameters <- lapply(net@columnParameters, function(par) {
    if (!is.null(par$mean)) par$mean <- par$mean[1]
    if (!is.null(par$variance)) par$variance <- par$variance[1]
    if (!is.null(par$slopes)) par$slopes <- par$slopes[1, , drop = FALSE]
    if (!is.null(par$probs)) par$probs <- par$probs[1, , drop = FALSE]
    par
  })
  net@betas <- lapply(net@columnParameters, function(par) if (is.null(par$mean)) 0 else par$mean)
  net@complexity <- as.integer(.hv_general_df(net))
  net
}

# The climb (R/climb_result.R) from the chosen network of each count of
# categories, among that count's networks, as in a search of the count
# alone: a count whose structures the search proposed for another (one
# category under linear means, R/general_search.R) may well climb past
# the count that chose before the climb.  Returns the networks (each
# count's in place of its own), their observed log-likelihoods and the
# climbs' facts, one per count climbed, named by the count.
.hv_general_climb <- function(nets, observed, x, control, space, criterion, climbing, floors) {
  out <- list(nets = nets, observed = observed, facts = NULL)
  if (is.null(control) || is.null(climbing) || !any(is.finite(observed)))
    return(out)
  counts <- as.character(.hv_net_counts(nets))
  fitter <- .hv_general_fitter(x, control, floors)
  groups <- split(seq_along(nets), factor(counts, levels = unique(counts)))
  climbed <- lapply(groups, function(mine)
    .hv_climb_result(nets[mine], observed[mine], x, .hv_general_word, control, space,
                     criterion, climbing, fitter = fitter))
  facts <- Filter(Negate(is.null), lapply(climbed, `[[`, "facts"))
  list(nets = unlist(lapply(climbed, `[[`, "nets"), recursive = FALSE, use.names = FALSE),
       observed = unlist(lapply(climbed, `[[`, "observed"), use.names = FALSE),
       facts = if (length(facts) == 1L && length(groups) == 1L) facts[[1]]
               else if (length(facts)) facts)
}
