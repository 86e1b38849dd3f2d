# Search over variable orders.  Every candidate order is scored by a full
# fixed-order search (hvSearch) and the best of the networks it finds by the
# search's criterion (the observed-data BIC unless told otherwise);
# from the best of several starting orders, greedy rounds try every order one
# move away (a variable moved to another position, neighbours swapped among
# them) and keep the best, until no move improves.  The candidates of a round
# are independent and run on a parallel cluster when one is given.
#
# Reproducibility: every candidate gets its own L'Ecuyer-CMRG stream, handed
# out in the fixed order in which candidates are listed, all derived from one
# draw of the caller's generator.  Results therefore do not depend on the
# cluster or on which worker ran what; equal costs go to the earlier
# candidate.

hvOrderSearch <- function(data, ..., starts = 1L, startOrders = 3L, maxRounds = 10L,
                          cluster = NULL, workerThreads = 1L) {
  args <- .hv_order_args(list(...))
  starts <- .hv_count_arg(starts, "starts", 1L, min = 1L)
  startOrders <- .hv_count_arg(startOrders, "startOrders", 1L, min = 1L)
  maxRounds <- .hv_count_arg(maxRounds, "maxRounds", 1L, min = 0L)
  if (!is.null(cluster) && !inherits(cluster, "cluster"))
    stop("'cluster' must be NULL or a cluster made by parallel::makeCluster", call. = FALSE)
  workerThreads <- .hv_count_arg(workerThreads, "workerThreads", 1L, min = 1L)
  # Without a cluster the searches use this session's threads.
  threads <- if (is.null(cluster)) NULL else workerThreads
  rows <- .hv_search_rows(data)
  x <- rows$x
  kept <- rows$kept
  if (is.matrix(args$perturbations) || is.data.frame(args$perturbations))
    if (nrow(args$perturbations) == length(kept))
      args$perturbations <- args$perturbations[kept, , drop = FALSE]
  args$data <- x
  if (is.null(args$criterion))
    args$criterion <- "BIC"
  criterion <- .hv_criterion(NULL, args$criterion)
  p <- ncol(x)

  if (!is.null(cluster))
    .hv_cluster_init(cluster)
  stream <- .hv_base_stream()
  first <- .hv_start_orders(p, startOrders, stream)
  # Each candidate's stream is the next one after the last handed out.
  next_stream <- function() {
    stream <<- parallel::nextRNGStream(stream)
    stream
  }
  seen <- character(0)
  trace <- list()
  best <- NULL

  # Evaluates the orders not tried before; the best of them (first on ties)
  # replaces `best` when its cost is strictly lower.  TRUE when it did.
  round_of <- function(orders, round) {
    keys <- vapply(orders, function(o) paste(o, collapse = ","), character(1))
    fresh <- !duplicated(keys) & !(keys %in% seen)
    if (!any(fresh))
      return(FALSE)
    orders <- orders[fresh]
    seen <<- c(seen, keys[fresh])
    tasks <- lapply(orders, function(o) list(order = o, stream = next_stream(), args = args,
                                             starts = starts, threads = threads))
    out <- .hv_map_tasks(tasks, cluster)
    cost <- vapply(out, function(o) o$cost, numeric(1))
    k <- which.min(cost)
    better <- length(k) == 1L && (is.null(best) || cost[k] < best$cost)
    trace[[length(trace) + 1L]] <<- data.frame(
      round = round, order = vapply(orders, function(o) paste(colnames(x)[o], collapse = ", "),
                                    character(1)),
      cost = cost, kept = better & seq_along(cost) == k, stringsAsFactors = FALSE)
    if (better)
      best <<- c(out[[k]], list(order = orders[[k]]))
    better
  }

  round_of(first, 0L)
  if (is.null(best) || !is.finite(best$cost))
    stop("no starting order gave a network that could be scored", call. = FALSE)
  rounds <- 0L
  while (rounds < maxRounds) {
    rounds <- rounds + 1L
    if (!round_of(.hv_order_moves(best$order), rounds))
      break
  }

  res <- best$result
  .hv_warn_unsettled(attr(res, "em"))
  attr(res, "dropped") <- sum(!kept)
  attr(res, "order") <- colnames(x)[best$order]
  tried <- do.call(rbind, trace)
  # the trace reports the criterion itself: BIC (smaller is better) or score
  names(tried)[3] <- criterion
  if (criterion == "score")
    tried$score <- -tried$score
  attr(res, "orders") <- tried
  attr(res, "call") <- match.call()
  class(res) <- c("hvOrderSearchResult", class(res))
  res
}

print.hvOrderSearchResult <- function(x, ...) {
  tried <- attr(x, "orders")
  kept <- tried[tried$kept, , drop = FALSE]
  cat(sprintf("Order search: %s tried in %s, best %s %.4f\n",
              .hv_count_of(nrow(tried), "order"), .hv_count_of(max(tried$round), "round"),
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

# The column order, then distinct random orders drawn on `stream`.
.hv_start_orders <- function(p, count, stream) {
  orders <- list(seq_len(p))
  count <- min(count, factorial(min(p, 10L)))
  .hv_with_stream(stream, function() {
    tries <- 0L
    while (length(orders) < count && tries < 100L * count) {
      o <- sample.int(p)
      tries <- tries + 1L
      if (!any(vapply(orders, identical, logical(1), o)))
        orders[[length(orders) + 1L]] <<- o
    }
  })
  orders
}

# Every order one move away from `ord`: the variable at position i moved to
# position j, for i and j in ascending order.  Moves to a neighbouring
# position are the swaps of neighbours; orders reached twice appear once.
.hv_order_moves <- function(ord) {
  p <- length(ord)
  out <- list()
  for (i in seq_len(p)) {
    rest <- ord[-i]
    for (j in seq_len(p)[-i])
      out[[length(out) + 1L]] <- append(rest, ord[i], after = j - 1L)
  }
  out[!duplicated(vapply(out, paste, character(1), collapse = ","))]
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
.hv_order_task <- function(task) {
  if (!is.null(task$threads)) {
    before <- hvThreads(task$threads)
    on.exit(hvThreads(before))
  }
  warned <- character(0)
  res <- .hv_with_stream(task$stream, function() {
    withCallingHandlers(
      tryCatch(do.call(hvSearch, c(task$args, list(order = task$order, starts = task$starts))),
               error = function(e) e),
      warning = function(w) {
        # the chosen order's search says whether it settled (R/settle.R)
        if (!inherits(w, "hvUnsettledWarning"))
          warned <<- c(warned, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
  })
  if (inherits(res, "error"))
    return(list(error = conditionMessage(res)))
  cost <- .hv_result_costs(res, task$args$criterion)
  list(result = res, cost = if (length(cost)) min(cost) else Inf, warnings = unique(warned))
}

# The tasks' results in the tasks' order, here or on the cluster; an error
# of any task stops the search with its message, warnings are passed on once.
.hv_map_tasks <- function(tasks, cluster, fun = .hv_order_task) {
  out <- if (is.null(cluster)) lapply(tasks, fun)
         else parallel::clusterApplyLB(cluster, tasks, fun)
  for (o in out)
    if (!is.null(o$error))
      stop(o$error, call. = FALSE)
  for (w in unique(unlist(lapply(out, `[[`, "warnings"))))
    warning(w, call. = FALSE)
  out
}

# Workers load this package from the library it was loaded from here (PSOCK
# workers need not share this session's library paths).
.hv_cluster_init <- function(cluster) {
  lib <- dirname(getNamespaceInfo("halvik", "path"))
  load <- function(lib) {
    suppressPackageStartupMessages(loadNamespace("halvik", lib.loc = c(lib, .libPaths())))
    TRUE
  }
  environment(load) <- globalenv()
  ok <- tryCatch(parallel::clusterCall(cluster, load, lib), error = function(e) e)
  if (inherits(ok, "error"))
    stop(sprintf("'cluster': the workers cannot load halvik (%s)", conditionMessage(ok)),
         call. = FALSE)
  invisible()
}
