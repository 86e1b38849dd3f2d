# The progress bar of a long search: cli's bar, advanced by the module
# before each node's parent search.  Shown when asked for (by default in
# interactive sessions) unless the search's own report (echo) is on, and
# only where cli is installed.

# NULL when no bar is to be shown; else the function the module calls,
# report(position, numNodes), and done() to close the bar.  The bar belongs
# to the caller's frame `env` and closes at the latest when that returns.
.hv_progress_bar <- function(progress, echo, numNodes, emIterations, relative = FALSE,
                             env = parent.frame()) {
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress))
    stop("'progress' must be TRUE or FALSE", call. = FALSE)
  if (!progress || echo || !requireNamespace("cli", quietly = TRUE))
    return(NULL)
  # at most emIterations iterations; a search that converges stops earlier
  id <- cli::cli_progress_bar(
    format = paste("EM iteration {cli::pb_extra$iteration}/{cli::pb_extra$bound}",
                   "{cli::pb_bar} {cli::pb_percent} | {cli::pb_elapsed}"),
    total = numNodes * emIterations, clear = TRUE,
    extra = list(iteration = 1L, bound = emIterations), .envir = env)
  started <- 0L
  report <- function(position, numNodes) {
    started <<- started + 1L
    cli::cli_progress_update(set = started - 1L, id = id, .envir = env,
                             extra = list(iteration = (started - 1L) %/% numNodes + 1L,
                                          bound = emIterations))
  }
  list(report = report, done = function() cli::cli_progress_done(id = id, .envir = env))
}
