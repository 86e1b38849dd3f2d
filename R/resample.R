# Searches on resamples of the data (the folds of hvCV, the bootstrap
# samples of hvBoot), one task each, on any backend (R/backend.R).  The
# rows of every resample are drawn first from R's generator, then every
# task gets its own L'Ecuyer-CMRG stream, so that set.seed gives the same
# results here, on a cluster, under a future plan or through a mapping
# function.  A task returns the network its search chooses.

# The search arguments of `dots` (hvSearch's, or hvOrderSearch's with
# `orders`), checked by name; `who` names the caller.
.hv_resample_args <- function(dots, who, orders = FALSE) {
  nm <- names(dots)
  if (length(dots) && (is.null(nm) || any(nm == "")))
    stop(sprintf("arguments passed on to the search of %s must be named", who), call. = FALSE)
  search <- if (orders) hvOrderSearch else hvSearch
  allowed <- setdiff(c(names(formals(hvSearch)), if (orders) names(formals(hvOrderSearch))),
                     c("data", "cluster", "...", "workerThreads"))
  bad <- setdiff(nm, allowed)
  if (length(bad))
    stop(sprintf("unknown %s for %s: %s", .hv_noun(length(bad), "argument"), who,
                 paste(bad, collapse = ", ")), call. = FALSE)
  if (is.null(dots$progress))
    dots$progress <- FALSE
  dots
}

# What the searches on resamples of `data` take, checked, as hvBoot and
# hvCV are called: the search arguments of `dots` (.hv_resample_args), the
# observations (`x`, one row each, and their count `n`), the description
# of its columns (`cols`) when they take the general path, `orders`, the
# backend of `cluster` and the threads of a search on a worker.
.hv_resampling <- function(data, dots, who, orders, cluster, workerThreads) {
  orders <- .hv_flag_arg(orders, "orders")
  args <- .hv_resample_args(dots, who, orders)
  cols <- .hv_general_columns(data, if (is.null(args$model)) "gaussian" else args$model,
                              args$variance, args$mean)
  # columns with models of their own (categorical ones, linear means) stay
  # as the user gave them, for every search to read by its description;
  # rows without a value are left out, as the search leaves them out
  x <- if (is.null(cols)) .hv_search_rows(data)$x
       else data[.hv_rows_with_values(.hv_general_data(data, cols)), , drop = FALSE]
  list(args = args, x = x, cols = cols, n = nrow(x), orders = orders,
       backend = .hv_backend(cluster),
       threads = .hv_count_arg(workerThreads, "workerThreads", 1L, min = 1L))
}

# The chosen network of a search on every row set of `rows` (row numbers
# of `how$x`) under the arguments, on the backend and with the threads of
# `how` (.hv_resampling); `how$orders` searches orders too.  The
# searches' warnings are said once each, the warnings that a search did
# not settle as one count.
.hv_resample_networks <- function(how, rows) {
  x <- how$x
  args <- how$args
  orders <- how$orders
  threads <- how$threads
  backend <- .hv_backend_open(how$backend)
  stream <- .hv_base_stream()
  tasks <- lapply(rows, function(r) {
    stream <<- parallel::nextRNGStream(stream)
    list(data = x[r, , drop = FALSE], args = args, orders = orders, stream = stream,
         threads = if (backend$kind == "here") NULL else threads, build = backend$build)
  })
  out <- .hv_map_tasks(tasks, backend, .hv_resample_task)
  # said once, with what the first unsettled search said (its bound and
  # the advice that fits the call's stop rule)
  said <- unlist(lapply(out, `[[`, "unsettled"))
  if (length(said))
    warning(warningCondition(sprintf(
      "in %d of the %d searches on resamples, %s", length(said), length(out), said[1]),
      class = "hvUnsettledWarning"))
  lapply(out, `[[`, "network")
}

# One resample's search on its own stream; errors and warnings come back
# as values.
.hv_resample_task <- function(task) .hv_in_task(task, function() {
  unsettled <- NULL
  # what the data's columns say (taken as categorical, say) was said once,
  # when the resamples were drawn
  run <- .hv_task_caught(function() .hv_with_stream(task$stream, function() suppressMessages(
    do.call(if (task$orders) hvOrderSearch else hvSearch, c(list(task$data), task$args)))),
    function(w) {
      if (!inherits(w, "hvUnsettledWarning"))
        return(conditionMessage(w))
      unsettled <<- conditionMessage(w)
      NULL
    })
  if (!is.null(run$error))
    return(run)
  net <- tryCatch(hvBest(run$value), error = function(e) e)
  if (inherits(net, "error"))
    return(list(error = conditionMessage(net)))
  list(network = net, unsettled = unsettled, warnings = unique(as.character(run$warnings)))
})
