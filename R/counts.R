# Several counts of hidden categories in one call: one fixed-order search
# per count, the one-category baseline when 1 is among the counts, and one
# result across them whose summary chooses the count and the complexity
# together.  Each count's search runs on its own random stream, here or on
# the backend `cluster` names (backend.R), so that set.seed gives the same
# result either way.

# The category settings of a call that asks for several searches (a list
# with one count, or a count per variable, per search), or NULL for one
# search, which hvSearch checks and runs as it always has.  Distinct counts
# are one search each; a vector with one count per column that repeats a
# count can only be a count per variable, and stays one.
.hv_count_sets <- function(value, p) {
  if (is.list(value)) {
    if (!length(value))
      stop("'numCategories' must hold at least one count", call. = FALSE)
    bad <- which(!vapply(value, function(s) is.numeric(s) && is.null(dim(s)), logical(1)))
    if (length(bad))
      stop(sprintf("'numCategories' as a list holds one setting per search, each a count or a count per column (numbers); element %d is %s",
                   bad[1], if (is.list(value[[bad[1]]])) "a list" else
                     sprintf("of class \"%s\"", class(value[[bad[1]]])[1])), call. = FALSE)
    return(value)
  }
  if (!is.numeric(value) || !length(value) || anyNA(value) || !is.null(names(value)))
    return(NULL)
  if (length(value) == 1L)
    return(if (value == 1) list(1L) else NULL)
  if (anyDuplicated(value)) {
    if (length(value) == p)
      return(NULL)
    stop("'numCategories' gives a count twice: give each count once, or one count per column of 'data' in a list",
         call. = FALSE)
  }
  as.list(sort(value))
}

# The arguments of a search other than the data, the counts and the
# cluster, as a list (from hvSearch's frame `env`).
.hv_search_args <- function(env) {
  mget(setdiff(names(formals(hvSearch)), c("data", "numCategories", "categories", "cluster")),
       envir = env)
}

# One search per setting of `sets` on the data of `data`, all in one result
# (networks by count, then complexity).  A result chooses by BIC unless
# `criterion` was given: scores rest on each count's own expected
# log-likelihood and do not compare counts.
.hv_search_counts <- function(data, sets, args, cluster, call) {
  backend <- .hv_backend(cluster)
  if (is.null(call$criterion))
    args$criterion <- "BIC"
  criterion <- .hv_criterion(NULL, args$criterion)
  rows <- .hv_search_rows(data)
  x <- rows$x
  pert <- args$perturbations
  if ((is.matrix(pert) || is.data.frame(pert)) && nrow(pert) == length(rows$kept))
    args$perturbations <- pert[rows$kept, , drop = FALSE]
  word <- .hv_one_model(.hv_columns(x, args$model, args$variance))
  ord <- if (is.null(args$order)) seq_len(ncol(x)) else .hv_vars(args$order, colnames(x), "order")
  arcs <- .hv_arc_lists(args$whitelist, args$blacklist, colnames(x), ord)
  base <- vapply(sets, function(s) length(s) == 1L && is.numeric(s) && s == 1, logical(1))
  if (any(base) && nrow(x) < 1L)
    stop("'data' has no observation", call. = FALSE)
  .hv_check_counts(x, word)
  # the searches of the other counts check theirs
  if (any(base))
    .hv_check_rows_per_category(nrow(x), 1L)
  searched <- list()
  if (any(!base)) {
    stream <- .hv_base_stream()
    tasks <- lapply(sets[!base], function(s) {
      stream <<- parallel::nextRNGStream(stream)
      # named, a count per variable is one search's setting (a count the
      # user named goes to the column of that name)
      if (length(s) > 1L)
        s <- stats::setNames(.hv_by_column(s, colnames(x), "numCategories"), colnames(x))
      list(args = c(list(data = x, numCategories = s), args), stream = stream,
           threads = if (backend$kind == "here") NULL else 1L)
    })
    backend <- .hv_backend_open(backend)
    tasks <- lapply(tasks, function(task) c(task, list(build = backend$build)))
    searched <- .hv_map_tasks(tasks, backend, .hv_count_task)
  }
  results <- figures <- vector("list", length(sets))
  results[!base] <- lapply(searched, function(o) unclass(o$result))
  figures[!base] <- lapply(searched, function(o) .hv_result_figures(o$result))
  # the baseline holds the whitelisted arcs too (they add no parameter to
  # one category)
  prior <- .hv_search_fit_control(args$refine, args$prior, word)$prior
  baseline <- .hv_add_white(list(.hv_baseline(x, word, args$order, prior)), arcs, word)[[1]]
  results[base] <- list(list(baseline))
  figures[base] <- list(.hv_figures(list(baseline), as.numeric(baseline@likelihood), nrow(x),
                                    nrow(x), data = x))
  figures <- do.call(rbind, figures)
  rownames(figures) <- NULL
  # one warning for every count (theirs were held back)
  .hv_warn_collapsed(unlist(results, recursive = FALSE), figures, x)
  # whether each count's EM settled, by the count's label (the baseline
  # is in closed form)
  settled <- rep(TRUE, length(sets))
  settled[!base] <- vapply(searched, function(o) {
    em <- attr(o$result, "em")
    if (is.null(em)) NA else isTRUE(em$settled)
  }, logical(1))
  names(settled) <- vapply(sets, paste, character(1), collapse = ",")
  # each count's search climbed from its own chosen network
  climbs <- lapply(searched, function(o) attr(o$result, "climb"))
  names(climbs) <- names(settled)[!base]
  climbs <- Filter(Negate(is.null), climbs)
  structure(unlist(results, recursive = FALSE), class = "hvSearchResult", n = nrow(x),
            model = .hv_model_name(word), variance = .hv_model_variance(word),
            variables = colnames(x), dropped = sum(!rows$kept),
            data = x, criterion = criterion, figures = figures, counts = sets,
            settled = settled, arcs = arcs, prior = prior,
            starts = unlist(lapply(searched, function(o) attr(o$result, "starts")),
                            recursive = FALSE),
            climb = if (length(climbs)) climbs, call = call)
}

# One count's search on its own stream; errors and warnings come back as
# values, to be reported alike from this session or a worker.
.hv_count_task <- function(task) .hv_in_task(task, function() {
  label <- .hv_count_labels(paste(task$args$numCategories, collapse = ","))
  run <- .hv_task_caught(function() .hv_with_stream(task$stream, function()
    .hv_with_count_label(label, function() do.call(hvSearch, task$args))),
    function(w) {
      # the whole call says what collapsed, once
      if (!inherits(w, "hvCollapseWarning"))
        .hv_count_warning(w, task)
    })
  if (!is.null(run$error))
    return(run)
  list(result = run$value, warnings = run$warnings)
})

# A count's warning as said again by the whole call: its count named, its
# classes kept (so that handlers for, say, "hvUnsettledWarning" still
# catch it), without the call, which a worker's frames would not explain.
.hv_count_warning <- function(w, task) {
  label <- .hv_count_labels(paste(task$args$numCategories, collapse = ","))
  structure(list(message = sprintf("with %s: %s", label, conditionMessage(w)), call = NULL),
            class = class(w))
}

# The one-category network of `x`: every variable a single Gaussian,
# Poisson or exponential, no arcs.  Its maximum-likelihood parameters and
# log-likelihood are in closed form; the complete-data and observed-data
# log-likelihoods are the same figure.  Each variable's figures come from
# its observed values (a missing value adds nothing).
.hv_baseline <- function(x, word, order = NULL, prior = NULL) {
  vars <- colnames(x)
  ord <- if (is.null(order)) seq_along(vars) else .hv_vars(order, vars, "order")
  observed <- lapply(seq_along(vars), function(k) x[!is.na(x[, k]), k])
  means <- vapply(observed, mean, numeric(1))
  facts <- .hv_model_row(word)
  spread <- vapply(seq_along(vars), function(k) mean((observed[[k]] - means[k])^2), numeric(1))
  sigmas <- if (is.null(prior)) spread
            else vapply(seq_along(vars), function(k) .hv_prior_mode_variance(observed[[k]], prior),
                        numeric(1))
  ll <- vapply(seq_along(vars), function(k) {
    v <- observed[[k]]
    n <- length(v)
    switch(word,
           Gaus = , Vgaus = -n / 2 * (log(2 * pi * sigmas[k]) + spread[k] / sigmas[k]),
           Pois = sum(if (means[k] > 0) v * log(means[k]) else 0) - n * means[k] -
             .hv_log_factorials(v),
           Exp = -n * (log(means[k]) + 1),
           NA_real_)
  }, numeric(1))
  p <- length(vars)
  net <- new("hvNetwork", numnodes = p, nodes = vars[ord], model = word, maxParents = 0L,
      parents = rep(list(NULL), p), maxCategories = 1L, categories = rep(list("C1"), p),
      probabilities = rep(list(1), p),
      complexity = as.integer(p * (facts$categoryParameters + facts$nodeParameters)),
      likelihood = sum(ll[ord]), betas = as.list(means[ord]),
      sigmas = if (facts$variance) sigmas[ord] else rep(0, p),
      variances = if (facts$categoryParameters > 1L) as.list(sigmas[ord]) else list())
  .hv_remember(net, net@likelihood, nrow(x))
}

# Every network's count of categories, in the order of the columns: one
# number when all its variables have the same count, else the counts
# joined by commas ("2,3,3").
.hv_net_counts <- function(object) {
  vars <- attr(object, "variables")
  labels <- vapply(object, function(net) {
    k <- lengths(net@categories)
    if (!is.null(vars) && all(vars %in% net@nodes))
      k <- k[match(vars, net@nodes)]
    if (all(k == k[1])) as.character(k[1]) else paste(k, collapse = ",")
  }, character(1))
  num <- suppressWarnings(as.integer(labels))
  if (anyNA(num)) labels else num
}

# A result of several counts: its table with the count of every network
# first, and per count its best figure under `criterion` (a BIC, AIC or
# ICL; the BIC when choosing by score, which does not compare counts), the
# complexity that has it, and how many of its networks lean on a
# collapsed parameter (no figure).
.hv_count_tables <- function(object, tab, best, criterion = "BIC") {
  by <- if (criterion == "score") "BIC" else criterion
  counts <- .hv_net_counts(object)
  tab <- cbind(categories = counts, tab)
  groups <- split(seq_len(nrow(tab)), factor(counts, levels = unique(counts)))
  low <- .hv_is_collapsed(tab)
  per <- do.call(rbind, lapply(groups, function(rows) {
    value <- tab[[by]][rows]
    k <- if (any(is.finite(value))) rows[which.min(value)] else rows[1]
    out <- data.frame(categories = counts[rows[1]], networks = length(rows),
                      value = if (any(is.finite(value))) tab[[by]][k] else NA_real_,
                      complexity = tab$complexity[k], collapsed = sum(low[rows]),
                      chosen = !is.na(best) && counts[best] == counts[k])
    names(out)[3] <- by
    out
  }))
  rownames(per) <- NULL
  list(table = tab, counts = per)
}

# The per-count table of a summary, the chosen count marked.
.hv_print_counts <- function(x) {
  by <- x$counts
  by$chosen <- ifelse(by$chosen, "*", "")
  cat(sprintf("\n%s by number of categories (the lowest of each, at its complexity; lower is better):\n",
              names(by)[3]))
  print(by, row.names = FALSE, digits = 6)
}

# "1 category", "3 categories", "2,3,3 categories".
.hv_count_labels <- function(counts) {
  paste(counts, ifelse(as.character(counts) == "1", "category", "categories"))
}

# Widens the right margin for a legend of `labels` beside the plot; returns
# the graphical parameters to restore.
.hv_legend_margin <- function(labels) {
  lines <- (max(nchar(labels)) + 5) * graphics::par("cin")[1] / graphics::par("csi")
  mar <- graphics::par("mar")
  graphics::par(mar = c(mar[1:3], max(mar[4], lines * 0.9 + 1)))
}

# A legend in the right margin, level with the top of the plot region.
.hv_legend_outside <- function(legend, ...) {
  usr <- graphics::par("usr")
  graphics::legend(usr[2] + 0.02 * diff(usr[1:2]), usr[4], legend = legend, xpd = NA,
                   bty = "n", cex = 0.85, ...)
}
