# Search over variable orders.  Every order the search tries is scored by a
# full fixed-order search (hvSearch) and the best of the networks it finds by
# the search's criterion: the BIC of its best networks fitted by exact EM
# (.hv_fit_best; the search's own BIC with refine = FALSE), or its score.
# Which orders are tried is chosen by the screen (order_screen.R), a
# decomposable score of orders computed from posteriors of the hidden
# categories.  Every round:
#   1. screens: climbs of the screen from the best order so far (the column
#      order in the first round), an order built from the data and random
#      orders, each followed by perturbations of its best order (an iterated
#      local search), give the screen's best orders;
#   2. runs the full search on the `startOrders` best of them whose
#      structures fall in equivalence classes not searched yet, and (after
#      the first round) on the `neighbours` orders one move away from the
#      best order that the screen ranks highest, by the same rule;
#   3. keeps the best order when it is better, and otherwise stops.
# The first round's posteriors come from the parentless fit; later rounds
# take them from the best network found, whose structure sharpens them, so
# that the screen ranks structures close to how the full search does.
# The full searches of a round are independent and run on the backend
# (backend.R).  Nothing of a full search carries over to the next order:
# its EM couples every variable through the hidden states.
#
# Reproducibility: every full search, and every task of the final fits,
# gets its own L'Ecuyer-CMRG stream, handed out in the fixed order in which
# they are listed, and the screen's
# random draws use the first stream; all derive from one draw of the
# caller's generator.  Results therefore do not depend on the backend or
# on which worker ran what; equal costs go to the earlier candidate.

hvOrderSearch <- function(data, ..., starts = 1L, startOrders = 2L, maxRounds = 10L,
                          cluster = NULL, workerThreads = 1L, neighbours = 2L,
                          climbs = 4L, refine = TRUE, climb = TRUE) {
  args <- .hv_order_args(list(...))
  cols <- .hv_general_columns(data, if (is.null(args$model)) "gaussian" else args$model,
                              args$variance, args$mean)
  args$climb <- climb
  if (!is.null(cols))
    return(.hv_order_search_general(data, cols, args, match.call(), starts = starts,
                                    startOrders = startOrders, maxRounds = maxRounds,
                                    cluster = cluster, workerThreads = workerThreads,
                                    neighbours = neighbours, climbs = climbs, refine = refine))
  fit <- .hv_refine_control(refine)
  climbing <- .hv_climb_control(climb)
  starts <- .hv_count_arg(starts, "starts", 1L, min = 1L)
  startOrders <- .hv_count_arg(startOrders, "startOrders", 1L, min = 1L)
  maxRounds <- .hv_count_arg(maxRounds, "maxRounds", 1L, min = 0L)
  neighbours <- .hv_count_arg(neighbours, "neighbours", 1L, min = 0L)
  climbs <- .hv_count_arg(climbs, "climbs", 1L, min = 1L)
  backend <- .hv_backend(cluster)
  workerThreads <- .hv_count_arg(workerThreads, "workerThreads", 1L, min = 1L)
  # Here the searches use this session's threads.
  threads <- if (backend$kind == "here") NULL else workerThreads
  rows <- .hv_search_rows(data)
  x <- rows$x
  kept <- rows$kept
  if (is.matrix(args$perturbations) || is.data.frame(args$perturbations))
    if (nrow(args$perturbations) == length(kept))
      args$perturbations <- args$perturbations[kept, , drop = FALSE]
  args$data <- x
  if (is.null(args$criterion))
    args$criterion <- "BIC"
  # the order search's own bar counts its rounds; the searches of the
  # orders show none
  bar <- .hv_count_bar(if (is.null(args$progress)) interactive() else args$progress,
                       "Order search rounds (at most)")
  if (!is.null(bar))
    on.exit(bar$done())
  args$progress <- FALSE
  criterion <- .hv_criterion(NULL, args$criterion)
  # the candidates' networks as their searches found them: the fits are
  # this search's (.hv_fit_best, .hv_fit_rest), a prior's too
  args$refine <- FALSE
  fit <- .hv_search_fit_control(refine, args$prior, .hv_one_model(
    .hv_columns(x, if (is.null(args$model)) "gaussian" else args$model, args$variance)))
  args$prior <- NULL
  # the screen's own use of the arguments, checked as the full search does
  if (!is.null(args$maxParents))
    args$maxParents <- .hv_count_arg(args$maxParents, "maxParents", 1L, min = 0L)
  p <- ncol(x)
  # only orders that allow every whitelisted arc are searched (R/arcs.R)
  arcs <- .hv_arc_lists(args$whitelist, args$blacklist, colnames(x))

  backend <- .hv_backend_open(backend)
  stream <- .hv_base_stream()
  screen_stream <- stream
  # Each candidate's stream is the next one after the last handed out.
  next_stream <- function() {
    stream <<- parallel::nextRNGStream(stream)
    stream
  }
  seen <- list()  # orders searched
  trace <- list()
  best <- NULL

  # Runs the full search on `orders`; the best of them (first on ties)
  # replaces `best` when its cost is strictly lower.  TRUE when it did.
  round_of <- function(orders, round, scr) {
    orders <- .hv_orders_allowed(orders, arcs, colnames(x), seen)
    if (!length(orders))
      return(FALSE)
    seen <<- c(seen, orders)
    tasks <- lapply(orders, function(o) list(order = o, stream = next_stream(), args = args,
                                             starts = starts, threads = threads, fit = fit,
                                             build = backend$build))
    out <- .hv_map_tasks(tasks, backend)
    cost <- vapply(out, function(o) o$cost, numeric(1))
    k <- which.min(cost)
    better <- length(k) == 1L && (is.null(best) || cost[k] < best$cost)
    screen <- vapply(orders, function(o) -2 * .hv_screen_order(scr, o)$total, numeric(1))
    trace[[length(trace) + 1L]] <<- data.frame(
      round = round, order = vapply(orders, function(o) paste(colnames(x)[o], collapse = ", "),
                                    character(1)),
      cost = cost, kept = better & seq_along(cost) == k, screen = screen,
      stringsAsFactors = FALSE)
    if (better)
      best <<- c(out[[k]], list(order = orders[[k]]))
    better
  }

  post <- .hv_screen_posteriors(x, args)
  round <- 0L
  repeat {
    scr <- .hv_screen(x, args, post)
    from <- if (is.null(best)) seq_len(p) else best$order
    picked <- .hv_with_stream(screen_stream, function() {
      firsts <- unique(c(list(from, .hv_screen_greedy(scr)),
                         lapply(seq_len(max(0L, climbs - 2L)), function(i) sample.int(p))))
      found <- .hv_screen_search(scr, firsts[seq_len(min(climbs, length(firsts)))],
                                 kicks = 5L)
      screen_stream <<- get(".Random.seed", envir = globalenv())
      found
    })
    taken <- vapply(seen, function(o) .hv_screen_key(scr, o), character(1))
    fresh <- .hv_fresh(lapply(picked, `[[`, "order"), scr, taken, startOrders)
    if (!is.null(best))
      fresh <- c(fresh, .hv_fresh(.hv_screened_moves(scr, best$order), scr,
                                  c(taken, vapply(fresh, function(o) .hv_screen_key(scr, o),
                                                  character(1))), neighbours))
    improved <- round_of(fresh, round, scr)
    if (!is.null(bar))
      bar$report(round + 1L, maxRounds + 1L)
    if (!improved && round > 0L)
      break
    if (is.null(best) || !is.finite(best$cost))
      stop("no starting order gave a network that could be scored", call. = FALSE)
    round <- round + 1L
    if (round > maxRounds)
      break
    post <- unname(hvPosterior(best$result[[best$chosen]], x)[colnames(x)])
  }

  res <- best$result
  stamp <- function(tasks) lapply(tasks, function(task)
    c(task, list(stream = next_stream(), threads = threads, build = backend$build)))
  if (!is.null(fit)) {
    res <- .hv_fit_rest(res, fit, stamp, backend)
    # networks fitted in different tasks, kept in order (R/nested.R)
    res <- .hv_mend_result(res, fit)
    .hv_warn_order_fits(res)
    # the structure climb over acyclic graphs (R/climb_result.R)
    if (criterion != "score")
      res <- .hv_result_climbed(res, .hv_free_space(args, arcs, colnames(x)), criterion, fit,
                                climbing, "hvOrderSearch", backend = backend, stamp = stamp)
  }
  attr(res, "starts") <- NULL
  res <- .hv_keep_icl(res)
  .hv_warn_collapsed(unclass(res), .hv_result_figures(res), attr(res, "data"), "hvOrderSearch")
  .hv_warn_unsettled(attr(res, "em"))
  attr(res, "dropped") <- sum(!kept)
  attr(res, "order") <- colnames(x)[best$order]
  attr(res, "prior") <- fit$prior
  tried <- do.call(rbind, trace)
  # the trace reports the criterion itself: BIC, AIC or ICL (smaller is
  # better) or score
  names(tried)[3] <- criterion
  if (criterion == "score")
    tried$score <- -tried$score
  attr(res, "orders") <- tried
  attr(res, "call") <- match.call()
  class(res) <- c("hvOrderSearchResult", class(res))
  res
}

# `orders` (column numbers) each moved, as little as the whitelist of
# `arcs` needs, to an order that allows its arcs; those that become an
# order of `seen` or an earlier one of `orders` are left out.
.hv_orders_allowed <- function(orders, arcs, vars, seen) {
  if (!nrow(arcs$white))
    return(orders)
  moved <- lapply(orders, function(o) .hv_arc_order(arcs$white, vars, o))
  key <- vapply(moved, paste, character(1), collapse = ",")
  taken <- vapply(seen, paste, character(1), collapse = ",")
  moved[!duplicated(key) & !(key %in% taken)]
}

# Every order one move away from `ord`, those the screen ranks highest
# first (the earlier move on ties).
.hv_screened_moves <- function(scr, ord) {
  gain <- .hv_screen_moves(scr, ord, .hv_screen_order(scr, ord))
  at <- which(!is.na(gain), arr.ind = TRUE)
  at <- at[order(-gain[at], at[, 1], at[, 2]), , drop = FALSE]
  lapply(seq_len(nrow(at)), function(r) .hv_move(ord, at[r, 1], at[r, 2]))
}

# The first `count` of `orders` whose screen structures' classes differ
# from each other and from `taken`.
.hv_fresh <- function(orders, scr, taken, count) {
  out <- list()
  for (o in orders) {
    if (length(out) >= count)
      break
    key <- .hv_screen_key(scr, o)
    if (key %in% taken)
      next
    taken <- c(taken, key)
    out[[length(out) + 1L]] <- o
  }
  out
}

print.hvOrderSearchResult <- function(x, ...) {
  tried <- attr(x, "orders")
  kept <- tried[tried$kept, , drop = FALSE]
  cat(sprintf("Order search: %s tried in %s, best %s %.4f\n",
              .hv_count_of(nrow(tried), "order"), .hv_count_of(max(tried$round) + 1L, "round"),
              names(tried)[3], kept[nrow(kept), 3]))
  cat(sprintf("Order: %s\n\n", paste(attr(x, "order"), collapse = " < ")))
  NextMethod()
}

# The arguments of hvSearch given through `...`, by their full names; the
# order is what this search chooses.
.hv_order_args <- function(args) {
  allowed <- setdiff(names(formals(hvSearch)), c("data", "order", "starts", "cluster"))
  nm <- names(args)
  if (length(args) && (is.null(nm) || any(nm == "")))
    stop("arguments passed on to hvSearch must be named", call. = FALSE)
  if ("order" %in% nm)
    stop("'order' is what hvOrderSearch searches; use hvSearch for a fixed order",
         call. = FALSE)
  bad <- setdiff(nm, allowed)
  if (length(bad))
    stop(sprintf("unknown %s for hvOrderSearch: %s", .hv_noun(length(bad), "argument"),
                 paste(bad, collapse = ", ")),
         call. = FALSE)
  if (!is.null(args$fixedParentsPool))
    stop("'fixedParentsPool' ties variables to an order; use hvSearch with that order",
         call. = FALSE)
  args
}

# One draw of the caller's generator seeds the L'Ecuyer-CMRG streams; the
# caller's generator kind and state (after that draw) stay as they were.
.hv_base_stream <- function() {
  seed <- sample.int(.Machine$integer.max, 1L)
  .hv_with_stream(NULL, function() {
    set.seed(seed, kind = "L'Ecuyer-CMRG")
    get(".Random.seed", envir = globalenv())
  })
}

# Runs fun() with R's generator in state `stream` (NULL: as it is), then puts
# the generator back as it was, absent included.
.hv_with_stream <- function(stream, fun) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env)
          else if (exists(".Random.seed", envir = env, inherits = FALSE))
            rm(".Random.seed", envir = env))
  if (!is.null(stream))
    assign(".Random.seed", stream, envir = env)
  fun()
}

# One candidate: the fixed-order search on its own stream (and with
# `threads` threads when given).  Runs in this session or on a worker; errors
# and warnings come back as values so that both places report them alike.
.hv_order_task <- function(task) .hv_in_task(task, function() {
  run <- .hv_task_caught(function() .hv_with_stream(task$stream, function()
    do.call(hvSearch, c(task$args, list(order = task$order, starts = task$starts)))),
    function(w) {
      # the chosen order's search says whether it settled (R/settle.R);
      # what collapsed is said of the result's own networks, at the end
      if (!inherits(w, c("hvUnsettledWarning", "hvCollapseWarning")))
        conditionMessage(w)
    })
  if (!is.null(run$error))
    return(run)
  res <- run$value
  cost <- .hv_result_costs(res, task$args$criterion)
  if (!is.null(task$fit) && task$args$criterion != "score" && length(res)) {
    # what the fits of the networks returned warn is said once, at the end
    res <- suppressWarnings(.hv_fit_best(res, cost, task$fit))
    cost <- .hv_result_costs(res, task$args$criterion)
  }
  list(result = res, cost = min(cost, Inf),
       chosen = if (any(is.finite(cost))) which.min(cost) else NA_integer_,
       warnings = unique(as.character(run$warnings)))
})

# Networks of a search fitted by exact EM before orders are compared by
# their BIC: the search's estimates are not maximum-likelihood ones, and
# networks of one structure found from different orders differ by tens of
# BIC units before the fit.  Only the `.hv_order_fits` networks of best BIC
# by the search's own estimates are fitted (fitting can only lower a BIC, so
# the others seldom win), each from the search's estimates; the order
# settled on has its other networks fitted at the end (.hv_fit_rest).
.hv_order_fits <- 3L

# `res` with its networks of the `.hv_order_fits` lowest `cost` fitted
# under `control` (.hv_refine_control).
.hv_fit_best <- function(res, cost, control) {
  few <- utils::head(order(cost), .hv_order_fits)
  # With no figure at all (a variable collapsed in every network, which
  # the fit raises to its floor), the first networks are fitted all the
  # same, as hvSearch fits them: else no order could be scored.
  finite <- few[is.finite(cost[few])]
  .hv_fit_some(res, if (length(finite)) finite else few, control)
}

# `res` with every network not fitted yet fitted under `control`, on the
# backend: in tasks of `.hv_fit_chunk` networks each, in the networks'
# order, each task on its own stream (for random starts), so that the
# result does not depend on the workers.  `stamp(tasks)` adds to every task
# its stream, threads and build.
.hv_fit_chunk <- 4L
.hv_fit_rest <- function(res, control, stamp, backend) {
  todo <- which(vapply(unclass(res), function(net) is.null(hvFitInfo(net)), logical(1)))
  if (!length(todo))
    return(res)
  chunks <- split(todo, (seq_along(todo) - 1L) %/% .hv_fit_chunk)
  tasks <- stamp(lapply(unname(chunks), function(k) list(result = res[k], control = control)))
  out <- .hv_map_tasks(tasks, backend, .hv_fit_task)
  nets <- unclass(res)
  fig <- .hv_result_figures(res)
  for (c in seq_along(chunks)) {
    nets[chunks[[c]]] <- unclass(out[[c]]$result)
    fig[chunks[[c]], ] <- attr(out[[c]]$result, "figures")
  }
  attributes(nets) <- attributes(res)
  attr(nets, "figures") <- fig
  nets
}

# One task of .hv_fit_rest: its result's networks all fitted.
.hv_fit_task <- function(task) .hv_in_task(task, function() {
  res <- .hv_with_stream(task$stream, function()
    tryCatch(suppressWarnings(.hv_fit_some(task$result, seq_along(task$result), task$control)),
             error = function(e) e))
  if (inherits(res, "error"))
    return(list(error = conditionMessage(res)))
  list(result = res)
})

# The warnings of the fits of the networks returned: how many could not be
# fitted, and those .hv_warn_fits gives.
.hv_warn_order_fits <- function(res) {
  nets <- unclass(res)
  fitted <- !vapply(nets, function(net) is.null(hvFitInfo(net)), logical(1))
  if (!all(fitted))
    warning(sprintf("hvOrderSearch: %d of the %d networks could not be fitted and are returned as found",
                    sum(!fitted), length(nets)), call. = FALSE)
  if (any(fitted))
    .hv_warn_fits(nets[fitted], "hvOrderSearch", floored = FALSE)
  invisible()
}

# `res` with its networks `which` fitted on all its rows, their figures
# (the search's own beside the fitted ones) set from the fits.  After
# several starts, each is the one of its rivals from every start that fits
# best (.hv_fit_rivals).
.hv_fit_some <- function(res, which, control) {
  if (!length(which))
    return(res)
  nets <- unclass(res)[which]
  criterion <- attr(res, "criterion")
  fitted <- if (is.null(attr(res, "starts")) || criterion == "score")
    .hv_refine(nets, attr(res, "data"), .hv_result_model(res), control, "hvOrderSearch")
  else
    .hv_fit_rivals(nets, .hv_rivals_of(nets, res), attr(res, "data"), .hv_result_model(res),
                   control, criterion, "hvOrderSearch")
  fig <- .hv_result_figures(res)
  fig[which, ] <- .hv_figures(fitted$nets, fitted$observed, .hv_search_n(res), attr(res, "n"),
                              data = attr(res, "data"))
  out <- unclass(res)
  out[which] <- fitted$nets
  attributes(out) <- attributes(res)
  attr(out, "figures") <- fig
  out
}

# The tasks' results in the tasks' order, on the backend; an error of any
# task stops the search with its message, warnings are passed on once.
.hv_map_tasks <- function(tasks, backend, fun = .hv_order_task) {
  out <- .hv_backend_map(backend, tasks, fun)
  for (o in out)
    if (!is.null(o$error))
      stop(o$error, call. = FALSE)
  # a warning is a message or a condition whose classes are kept
  warned <- unlist(lapply(out, `[[`, "warnings"), recursive = FALSE)
  said <- vapply(warned, function(w) if (inherits(w, "condition")) conditionMessage(w) else w,
                 character(1))
  for (k in which(!duplicated(said))) {
    if (inherits(warned[[k]], "condition")) warning(warned[[k]]) else warning(said[k], call. = FALSE)
  }
  out
}
