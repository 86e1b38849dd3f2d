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
.hv_general_columns <- function(data, model, variance) {
  if (!(is.data.frame(data) || is.matrix(data)) || NCOL(data) < 1L)
    return(NULL)
  if (!is.data.frame(data) && !is.numeric(data) && !is.logical(data))
    return(NULL)
  cols <- .hv_columns(data, model, variance)
  if (is.na(.hv_columns_word(cols))) cols else NULL
}

# hvSearch on the general path; `env` holds the arguments of the call.
.hv_search_general <- function(data, cols, env, call) {
  args <- mget(setdiff(names(formals(hvSearch)), c("data", "categories")), envir = env)
  if (ncol(data) < 2L)
    stop("'data' must have at least 2 columns (variables)", call. = FALSE)
  x <- .hv_general_data(data, cols)
  .hv_warn_one_level(x, cols)
  kept <- .hv_rows_with_values(x)
  x <- x[kept, , drop = FALSE]
  control <- .hv_refine_control(args$refine)
  xs <- .hv_standin(x, cols)
  attr(xs, "idx") <- NULL
  standin <- args
  standin$data <- xs
  standin$model <- "gaussian"
  standin$variance <- NULL
  standin$refine <- FALSE
  # the stand-in's own warnings (a Gaussian model of level codes) are not
  # the user's; its errors are
  found <- withCallingHandlers(do.call(hvSearch, standin),
                               warning = function(w) invokeRestart("muffleWarning"))
  fit <- if (is.null(control)) list(tol = 1e-8, maxIter = 0L) else control
  nets <- lapply(unclass(found), function(net) {
    g <- .hv_general_from(net, cols, x, xs)
    tryCatch(.hv_general_em(g, x, fit, "hvSearch"), error = function(e) g)
  })
  observed <- vapply(nets, function(net) {
    info <- hvFitInfo(net)
    if (is.null(info)) NA_real_ else info$loglik
  }, numeric(1))
  nets <- Map(function(net, ll) {
    if (!is.na(ll))
      attr(net@likelihood, "fit")$search <- ll
    net
  }, nets, observed)
  names(nets) <- names(found)
  if (anyNA(observed))
    warning(sprintf("hvSearch: %d of the %d networks could not be fitted (their exact inference is above options(halvik.exactBudget), or some observation is impossible under them): their figures are NA",
                    sum(is.na(observed)), length(nets)), call. = FALSE)
  .hv_warn_unsettled_fits(nets, control)
  keep <- attributes(found)
  keep$names <- names(nets)
  attributes(nets) <- keep
  attr(nets, "model") <- .hv_general_word
  attr(nets, "variance") <- NULL
  attr(nets, "columns") <- cols
  attr(nets, "data") <- data[which(kept), , drop = FALSE]
  attr(nets, "figures") <- .hv_figures(unclass(nets), observed, nrow(x), nrow(x))
  attr(nets, "call") <- call
  nets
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
