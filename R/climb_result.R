# The structure climb (R/climb.R) on the fitted networks of a search: it
# starts from the network the criterion chooses, and every network it
# fits that beats the result's network of its complexity (or has a
# complexity the result lacks) joins the result in its place, marked as
# found by the climb (its fit's facts say `climb`; the search's own
# log-likelihood and score are NA, the search never scored it).  The
# result stays one network per complexity, by ascending complexity.

# `nets` (fitted, as .hv_refine returns them, with their observed
# log-likelihoods `observed`) on `x` climbed in `space` (over the columns
# of `x`) under `fit` (the refine control), `control` (.hv_climb_control)
# and `criterion`; the fits are the module's exact EM unless `fitter`
# gives the climb another (R/climb.R says what a fitter is).
# Returns the networks and observed log-likelihoods after the climb, where
# each came from in `nets` (`from`, NA for the climb's own) and the
# climb's facts (`facts`: moves, path, bound, models fitted fully,
# cost before and after; no times, so that results are the same
# wherever they run), or the input untouched with `facts` NULL when there is nothing
# to climb from.  With `progress`, a bar counts each move's fits.
.hv_climb_result <- function(nets, observed, x, word, fit, space, criterion, control,
                             who = "hvSearch", samples = NULL, fitter = NULL,
                             progress = FALSE) {
  out <- list(nets = nets, observed = observed, from = seq_along(nets), facts = NULL)
  n <- nrow(x)
  cx <- vapply(nets, function(net) as.integer(net@complexity[1]), integer(1))
  cost <- .hv_climb_cost(criterion, n)
  entropy <- if (criterion == "ICL") .hv_entropies(nets, x, word) else rep(0, length(nets))
  costs <- cost(observed, cx, entropy)
  costs[is.na(costs)] <- Inf
  # a network leaning on a collapsed parameter has no criterion to climb by
  # (checked where it matters: the start, and the networks the climb's
  # would replace)
  collapsed <- function(k) !is.finite(.hv_figures(nets[k], observed[k], n, n, data = x)$BIC)
  if (is.null(control) || is.null(fit) || !length(nets))
    return(out)
  repeat {
    if (!any(is.finite(costs)))
      return(out)
    from <- which.min(costs)
    if (!collapsed(from))
      break
    costs[from] <- Inf
  }
  if (!.hv_moves_matter(nets[[from]]))
    return(out)
  start <- .hv_em_fitted(nets[[from]])
  if (is.null(start))
    return(out)
  start$entropy <- entropy[from]
  cols <- .hv_node_columns(nets[[from]], x)
  space <- .hv_space_on_nodes(space, cols)
  # a bar for each call of the fitter, naming the move it looks for
  frame <- environment()
  move <- 1L
  bars <- if (.hv_show_bar(progress)) function(what)
    .hv_count_bar(TRUE, sprintf("Structure climb, move %d: %s", move, what), env = frame)
  if (is.null(fitter)) {
    rows <- if (!is.null(samples) && identical(cols, seq_len(nrow(samples)))) samples
            else .hv_module_samples(x, cols)
    fitter <- .hv_em_fitter(.hv_observed_rows(rows), word, fit, bars,
                            entropy = criterion == "ICL")
  }
  run <- .hv_climb(start, fitter, space, cost, control, tick = function(k) move <<- k + 1L)
  if (!is.null(run$bound))
    warning(sprintf("%s: the structure climb stopped at %s before reaching a network that no single-arc move improves; raise climb$%s to let it go on",
                    who, if (run$bound == "maxMoves") sprintf("maxMoves = %d moves", control$maxMoves)
                         else sprintf("seconds = %g", control$seconds), run$bound),
            call. = FALSE)
  rivals <- which(cx %in% vapply(run$visited, function(v) as.integer(v$complexity), integer(1)) &
                    is.finite(costs))
  if (length(rivals))
    costs[rivals[collapsed(rivals)]] <- Inf
  joined <- .hv_join_climbed(nets, costs, run$visited, cost)
  out$nets <- joined$nets
  out$observed <- joined$observed
  out$observed[!joined$new] <- observed[joined$from[!joined$new]]
  out$from <- joined$from
  out$facts <- list(criterion = criterion, moves = nrow(run$path),
                    path = .hv_named_path(run$path, nets[[from]]),
                    bound = run$bound, fitted = length(run$visited),
                    before = costs[from], after = .hv_model_cost(cost, run$final))
  out
}

# Whether a move can change what `net` fits: with one category per node
# an arc changes nothing, unless some column's mean is linear in its
# parents' values.
.hv_moves_matter <- function(net) {
  any(lengths(net@categories) > 1L) ||
    (.hv_is_general(net) && any(net@columns$mean %in% "linear"))
}

# `space` (over the columns of the data) over the nodes of a network
# whose node k is column cols[k].
.hv_space_on_nodes <- function(space, cols) {
  space$allowed <- space$allowed[cols, cols, drop = FALSE]
  space$required <- space$required[cols, cols, drop = FALSE]
  space
}

# The criterion (BIC, AIC or ICL) of fitted networks the climb lowers,
# for `n` observations, as R/criteria.R defines them.
.hv_climb_cost <- function(criterion, n) {
  per <- .hv_penalty(criterion, n)
  icl <- criterion == "ICL"
  function(loglik, complexity, entropy = 0) -2 * loglik + complexity * per + if (icl) 2 * entropy else 0
}

# `nets` (of costs `costs`) with the climb's fitted models `visited`
# joined: per complexity the lowest cost, a result's network on ties.
# Returns the networks by ascending complexity, which are new (`new`),
# where the others came from in `nets` (`from`) and the observed
# log-likelihoods of the new ones (`observed`, NA for the others).
.hv_join_climbed <- function(nets, costs, visited, cost) {
  cx <- vapply(nets, function(net) as.integer(net@complexity[1]), integer(1))
  vcx <- vapply(visited, function(v) as.integer(v$complexity), integer(1))
  vcost <- vapply(visited, function(v) .hv_model_cost(cost, v), numeric(1))
  all_cx <- sort(unique(c(cx, vcx)))
  picked <- lapply(all_cx, function(c) {
    mine <- which(cx == c)
    theirs <- which(vcx == c)
    best_theirs <- if (length(theirs)) theirs[which.min(vcost[theirs])]
    if (length(mine) && (is.null(best_theirs) || costs[mine[1]] <= vcost[best_theirs]))
      return(list(net = nets[[mine[1]]], new = FALSE, from = mine[1], observed = NA_real_))
    v <- visited[[best_theirs]]
    list(net = .hv_mark_climbed(v$model), new = TRUE, from = NA_integer_, observed = v$loglik)
  })
  list(nets = lapply(picked, `[[`, "net"), new = vapply(picked, `[[`, logical(1), "new"),
       from = vapply(picked, `[[`, integer(1), "from"),
       observed = vapply(picked, `[[`, numeric(1), "observed"))
}

# A network the climb fitted, marked as its find: no search figures.
.hv_mark_climbed <- function(net) {
  info <- attr(net@likelihood, "fit")
  info$search <- NA_real_
  info$climb <- TRUE
  info$embedded <- NULL
  attr(net@likelihood, "fit") <- info
  net
}

# The climb's path with the arcs named after `net`'s nodes (`replaced`:
# the parent a swap took out; `cost`: the criterion after the move).
.hv_named_path <- function(path, net) {
  nodes <- .hv_node_names(net)
  data.frame(move = path$move, from = nodes[path$from], to = nodes[path$to],
             replaced = nodes[path$out], cost = path$cost, stringsAsFactors = FALSE)
}

# The sentence of a result's summary on its climb, or NULL.
.hv_climb_sentence <- function(object) {
  facts <- attr(object, "climb")
  if (is.null(facts))
    return(NULL)
  counts <- if (is.list(facts) && is.null(facts$moves)) facts else list(facts)
  moves <- sum(vapply(counts, function(f) f$moves, numeric(1)))
  gained <- sum(vapply(counts, function(f) f$before - f$after, numeric(1)))
  if (moves == 0)
    return(sprintf("the structure climb found no single-arc move that lowers the %s of the chosen network%s",
                   counts[[1]]$criterion, if (length(counts) > 1L) " of any count" else ""))
  sprintf("the structure climb took %s from the chosen network%s (%s %s lower)%s",
          .hv_count_of(moves, "single-arc move"),
          if (length(counts) > 1L) " of each count" else "", counts[[1]]$criterion,
          format(round(gained, 2), nsmall = 2),
          if (any(vapply(counts, function(f) !is.null(f$bound), logical(1))))
            ", stopped at its bound" else "")
}

# The space of an order search's climb over the columns `vars`: acyclic
# graphs within the pools of `args` (its arguments passed on to hvSearch)
# and the lists `arcs`, whitelisted arcs kept.
.hv_free_space <- function(args, arcs, vars) {
  p <- length(vars)
  pool <- .hv_pool(args$parentsPool, vars, "parentsPool", unlisted = seq_len(p))
  pools <- .hv_pools_with_arcs(pool, NULL, arcs, vars)
  maxParents <- if (is.null(args$maxParents)) formals(hvSearch)$maxParents else args$maxParents
  maxComplexity <- if (is.null(args$maxComplexity)) Inf else args$maxComplexity
  .hv_pool_space(matrix(TRUE, p, p), pools$pool, pools$fixed, maxParents, acyclic = TRUE,
                 maxComplexity)
}

# The fitted search result `res` climbed in `space` (over its data's
# columns) as .hv_climb_result does, from the chosen network of each of
# its counts of categories among that count's networks, one task per
# count on `backend` (`stamp(tasks)` adds to every task its stream,
# threads and build, R/orders.R); its figures brought along: the rows of
# the networks it keeps stay, those of the climb's are computed.  The
# facts are those of the one climb, or with several counts a list of
# them named by count.
.hv_result_climbed <- function(res, space, criterion, fit, control, who, progress = FALSE,
                               backend = list(kind = "here"), stamp = identity) {
  fig <- .hv_result_figures(res)
  x <- attr(res, "data")
  nets <- unclass(res)
  attributes(nets) <- NULL
  counts <- as.character(.hv_net_counts(res))
  groups <- split(seq_along(nets), factor(counts, levels = unique(counts)))
  tasks <- stamp(lapply(unname(groups), function(k)
    list(nets = nets[k], observed = fig$observed[k], x = x, word = .hv_result_model(res),
         fit = fit, space = space, criterion = criterion, control = control, who = who,
         progress = progress && backend$kind == "here")))
  out <- .hv_map_tasks(tasks, backend, .hv_climb_task)
  climbed <- lapply(out, `[[`, "climbed")
  facts <- lapply(climbed, `[[`, "facts")
  if (all(vapply(facts, is.null, logical(1))))
    return(res)
  rows <- do.call(rbind, Map(function(c, k) {
    new <- is.na(c$from)
    r <- fig[k[replace(c$from, new, 1L)], , drop = FALSE]
    if (any(new))
      r[new, ] <- .hv_figures(c$nets[new], c$observed[new], .hv_search_n(res), attr(res, "n"),
                              data = x)
    r
  }, climbed, groups))
  rownames(rows) <- NULL
  out <- unlist(lapply(climbed, `[[`, "nets"), recursive = FALSE)
  keep <- attributes(res)
  keep$names <- NULL
  attributes(out) <- keep
  attr(out, "figures") <- rows
  names(facts) <- names(groups)
  facts <- Filter(Negate(is.null), facts)
  attr(out, "climb") <- if (length(groups) == 1L) facts[[1]] else facts
  out
}

# One count's climb of .hv_result_climbed, here or on a worker; the
# warning of a bound comes back as a value, said once by the caller.
.hv_climb_task <- function(task) .hv_in_task(task, function() {
  run <- .hv_task_caught(function()
    .hv_climb_result(task$nets, task$observed, task$x, task$word, task$fit, task$space,
                     task$criterion, task$control, task$who, progress = task$progress))
  if (!is.null(run$error))
    return(run)
  list(climbed = run$value, warnings = run$warnings)
})
