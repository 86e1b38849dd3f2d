# Whether a search's EM settled: the search ends once the change of
# log-likelihood of the network it follows falls below stopDelta, or at
# emIterations.  Ending at the bound with the log-likelihood still moving
# by more than stopDelta is worth a warning: the networks are not those the
# search would settle on.

# The default stop: the search's EM runs until its change of
# log-likelihood falls below .hv_settle_delta of the log-likelihood's
# magnitude (a tolerance that means the same on a hundred rows and on a
# million), or until the networks it follows go round a cycle (the search
# routine recognises one that repeats within the tolerance), at most
# .hv_settle_cap iterations.  Most searches settle in a few hundred; a
# weakly separated mixture of one node crawls (on 2000 bootstrap resamples
# of iris with 2 and 3 categories, 99% settled within 750 iterations, the
# slowest in 2885), and the cap lets such a crawl settle rather than warn.
# The examples of the documentation and the benches' shapes settle well
# within it (see bench/search.R); a search that reaches it still warns.
.hv_settle_cap <- 3000L
.hv_settle_delta <- 1e-5

# The stop rule of hvSearch's arguments: by default (emIterations NULL) the
# relative rule above, stopDelta (default .hv_settle_delta) of the
# log-likelihood's magnitude; with emIterations given, at most that many
# iterations and stopDelta (default 0.01) in log-likelihood units.  `passed`
# is stopDelta as the search routine takes it (a relative one marked by its
# attribute "relative").
.hv_em_stop <- function(emIterations, stopDelta) {
  relative <- is.null(emIterations)
  emIterations <- if (relative) .hv_settle_cap
                  else .hv_count_arg(emIterations, "emIterations", 1L, min = 1L)
  if (is.null(stopDelta))
    stopDelta <- if (relative) .hv_settle_delta else 0.01
  if (!is.numeric(stopDelta) || length(stopDelta) != 1L || is.na(stopDelta) || stopDelta < 0)
    stop("'stopDelta' must be a single non-negative number", call. = FALSE)
  stopDelta <- as.double(stopDelta)
  list(emIterations = emIterations, stopDelta = stopDelta, relative = relative,
       passed = if (relative) structure(stopDelta, relative = TRUE) else stopDelta)
}

# How the searches of a result ended, from the "emStop" facts of the
# routine (one row per start: iterations, last change, 1 when at the
# bound, the period of the cycle of networks it settled on or 0): a list
# kept as the result's attribute "em", `cycle` holding the periods.
.hv_em_facts <- function(stops, emIterations, stopDelta, relative = FALSE) {
  if (is.null(stops))
    return(NULL)
  stops <- matrix(stops, ncol = 4L)
  unsettled <- stops[, 3] == 1 & (is.na(stops[, 2]) | stops[, 2] > stopDelta)
  worst <- if (any(unsettled)) which(unsettled)[which.max(replace(stops[unsettled, 2],
                                                                  is.na(stops[unsettled, 2]),
                                                                  Inf))]
           else 1L
  list(iterations = as.integer(stops[, 1]), change = stops[, 2], emIterations = emIterations,
       stopDelta = stopDelta, relative = relative, settled = !any(unsettled), unsettled = sum(unsettled),
       starts = nrow(stops), worst = worst, cycle = as.integer(stops[, 4]))
}

# The sentence that says a settled search ended on a cycle of the networks
# it followed (the default stop above), or NULL.
.hv_cycle_sentence <- function(em) {
  if (is.null(em) || !isTRUE(em$settled) || !any(em$cycle > 0L))
    return(NULL)
  cycled <- which(em$cycle > 0L)
  which <- if (em$starts > 1L) sprintf(" in %d of its %d starts", length(cycled), em$starts)
           else ""
  periods <- sort(unique(em$cycle[cycled]))
  sprintf("the search's EM settled%s on a cycle between structures: the networks it followed came round every %s iterations, every complexity's log-likelihood repeating within stopDelta = %s of its magnitude, so it stopped (at iteration %s)",
          which, paste(periods, collapse = " or "), format(em$stopDelta),
          paste(em$iterations[cycled], collapse = ", "))
}

# The sentence that says how an unsettled search stopped, or NULL.
.hv_em_sentence <- function(em) {
  if (is.null(em) || isTRUE(em$settled))
    return(NULL)
  change <- em$change[em$worst]
  relative <- isTRUE(em$relative)
  moving <- if (is.na(change))
    "still changing (the network it followed had no successor of its complexity)"
  else sprintf("still changing by %s%s in the last iteration", format(signif(change, 3)),
               if (relative) " of its magnitude" else "")
  which <- if (em$starts > 1L) sprintf(" (in %d of its %d starts)", em$unsettled, em$starts)
           else ""
  # A given emIterations takes stopDelta in log-likelihood units, which the
  # advice must say when the default rule was relative.
  advice <- if (relative)
    sprintf("give a larger emIterations to let it settle (for instance emIterations = %d; stopDelta then bounds the change itself, 0.01 unless given)",
            2L * em$emIterations)
  else sprintf("raise emIterations (for instance emIterations = %d) to let it settle",
               2L * em$emIterations)
  sprintf("the search's EM stopped at emIterations = %d iterations%s with its log-likelihood %s, more than stopDelta = %s; %s",
          em$emIterations, which, moving, format(em$stopDelta), advice)
}

# Warns (class "hvUnsettledWarning") when the search did not settle.
.hv_warn_unsettled <- function(em) {
  text <- .hv_em_sentence(em)
  if (!is.null(text))
    warning(warningCondition(text, class = "hvUnsettledWarning"))
  invisible()
}
