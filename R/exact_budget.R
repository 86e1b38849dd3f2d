# What exact inference on a network costs, planned before it is run, and
# the budget that keeps a session from hanging on a wide network.
#
# Exact inference (logLik, hvPosterior, predict, hvFit, the observed
# figures of a search result, a search's refits) fills every cluster table
# of the network's junction tree for every observation: its work per
# observation is the category combinations of all clusters, which grows
# exponentially with the network's width.  A search over many variables
# readily returns networks whose trees would take hours; those whose
# clusters hold more than getOption("halvik.exactBudget") states are not
# run.  The budget is per observation: the rest of the work is linear in
# the observations, which the user chose.

.hv_default_exact_budget <- 1e5

# The budget, checked.
.hv_exact_budget <- function() {
  b <- getOption("halvik.exactBudget", .hv_default_exact_budget)
  if (!is.numeric(b) || length(b) != 1L || is.na(b) || !(b > 0))
    stop("options(halvik.exactBudget) must be a single positive number (Inf for no limit)",
         call. = FALSE)
  as.double(b)
}

# The junction tree of `net` (model `word`): its width, the category
# combinations of its largest cluster and of all clusters; NA where the
# network cannot be planned (its own routine then says why).
.hv_exact_plan <- function(net, word) {
  p <- length(net@categories)
  plan <- tryCatch(.Call(hvInferenceC, net, word, matrix(0, p, 0L), "plan"),
                   error = function(e) NULL)
  if (length(plan) < 4L)
    return(c(NA_real_, NA_real_, NA_real_))
  plan[c(1L, 2L, 4L)]
}

# The plans of `nets`, one row per network (width, widest, states), with
# `over`: whether its states are above the budget.
.hv_exact_plans <- function(nets, word) {
  budget <- .hv_exact_budget()
  plans <- matrix(vapply(nets, .hv_exact_plan, numeric(3), word = word), nrow = 3L)
  plans <- data.frame(width = plans[1, ], widest = plans[2, ], states = plans[3, ])
  plans$over <- !is.na(plans$states) & plans$states > budget
  plans
}

# The one warning of a call that left the networks `over` (a logical
# vector over `nets`, planned in `plans`) out of exact inference on `n`
# observations; `what` says what that means for them.  No warning when
# `who` is NULL.
.hv_warn_exact_skipped <- function(who, nets, plans, over, n, what) {
  if (is.null(who) || !any(over))
    return(invisible())
  cx <- sort(unique(vapply(nets[over], function(net) as.integer(net@complexity[1]), integer(1))))
  w <- which(over)[which.max(plans$states[over])]
  warning(sprintf("%s: exact inference was not run on %d of the %d networks (complexity %s): their junction trees hold up to %s cluster states, each filled for every one of the %d observations (width %d: the largest cluster joins %d nodes with %s category combinations), above the budget of %s states set by options(halvik.exactBudget), so it would take very long; %s. Raise the budget, for instance options(halvik.exactBudget = %s), to compute them",
                  who, sum(over), length(nets),
                  if (length(cx) > 6L) sprintf("%d to %d", min(cx), max(cx)) else paste(cx, collapse = ", "),
                  format(plans$states[w], digits = 3), n, as.integer(plans$width[w]),
                  as.integer(plans$width[w]) + 1L, format(plans$widest[w], digits = 3),
                  format(.hv_exact_budget(), digits = 3), what,
                  format(signif(plans$states[w] * 1.01, 2), digits = 3)),
          call. = FALSE)
  invisible()
}

# Stops, naming `who`, when exact inference on `network` over `n`
# observations is above the budget.
.hv_check_exact <- function(network, word, n, who) {
  plan <- .hv_exact_plans(list(network), word)
  if (!plan$over)
    return(invisible())
  stop(sprintf("%s: exact inference on this network would fill %s cluster states for each of the %d observations, above the budget of %s states set by options(halvik.exactBudget): its width is %d (its largest cluster joins %d nodes with %s category combinations), so it would take very long; raise the budget, for instance options(halvik.exactBudget = %s), to run it anyway",
               who, format(plan$states, digits = 3), n, format(.hv_exact_budget(), digits = 3),
               as.integer(plan$width), as.integer(plan$width) + 1L, format(plan$widest, digits = 3),
               format(signif(plan$states * 1.01, 2), digits = 3)), call. = FALSE)
}
