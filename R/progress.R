# Progress bars of long calls: cli's bars, advanced by the module (before
# each node's parent search, after each fit) or by R between rounds.  Shown
# when asked for (by default in interactive sessions) unless the search's
# own report (echo) is on, and only where cli is installed.  Each bar
# belongs to the caller's frame `env` and closes at the latest when that
# returns.

# The count of categories a search runs for among several (hvSearch with
# numCategories = 1:4): its bars name it.
.hv_bar_state <- new.env(parent = emptyenv())

.hv_with_count_label <- function(label, f) {
  old <- .hv_bar_state$label
  .hv_bar_state$label <- label
  on.exit(.hv_bar_state$label <- old)
  f()
}

# ", 3 categories" while one of several counts is searched, else "".
.hv_bar_suffix <- function() {
  label <- .hv_bar_state$label
  if (is.null(label)) "" else paste0(", ", label)
}

.hv_show_bar <- function(progress, echo = FALSE) {
  .hv_flag_arg(progress, "progress") && !echo && requireNamespace("cli", quietly = TRUE)
}

# The search's bar: NULL when none is to be shown; else the function the
# module calls, report(position, numNodes), and done() to close the bar.
# A search that stops by the relative rule (`relative`) has no known end
# short of its cap, so its bar counts iterations without a percentage.
.hv_progress_bar <- function(progress, echo, numNodes, emIterations, relative = FALSE,
                             env = parent.frame()) {
  if (!.hv_show_bar(progress, echo))
    return(NULL)
  suffix <- .hv_bar_suffix()
  id <- if (relative)
    cli::cli_progress_bar(
      format = paste0("{cli::pb_spin} EM iteration {cli::pb_extra$iteration} (until it settles,",
                      " at most {cli::pb_extra$bound}", suffix, ") | {cli::pb_elapsed}"),
      total = NA, clear = TRUE, extra = list(iteration = 1L, bound = emIterations), .envir = env)
  else
    # at most emIterations iterations; a search that converges stops earlier
    cli::cli_progress_bar(
      format = paste0("EM iteration {cli::pb_extra$iteration}/{cli::pb_extra$bound}", suffix,
                      " {cli::pb_bar} {cli::pb_percent} | {cli::pb_elapsed}"),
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

# A bar of `what` counted up to a total: NULL when none is to be shown;
# else report(done, total), which the fit routine calls after every run
# it ends, phase(what) to count something else from 0, and done().
.hv_count_bar <- function(progress, what, env = parent.frame()) {
  if (!.hv_show_bar(progress))
    return(NULL)
  suffix <- .hv_bar_suffix()
  id <- cli::cli_progress_bar(
    format = paste0("{cli::pb_extra$what}", suffix, " {cli::pb_current}/{cli::pb_total}",
                    " {cli::pb_bar} {cli::pb_percent} | {cli::pb_elapsed}"),
    total = 1L, clear = TRUE, extra = list(what = what), .envir = env)
  report <- function(done, total)
    cli::cli_progress_update(set = done, total = total, id = id, .envir = env,
                             extra = list(what = what))
  list(report = report,
       phase = function(next_what) {
         what <<- next_what
         cli::cli_progress_update(set = 0L, id = id, .envir = env, extra = list(what = what))
       },
       done = function() cli::cli_progress_done(id = id, .envir = env))
}
