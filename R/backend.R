# Independent tasks run here, on a parallel cluster, under the user's future
# plan, or through a function of the user's that maps tasks.  Every task
# carries its own random stream, so the results do not depend on where or in
# which order the tasks ran.
#
# A parallel cluster is driven task by task, not through clusterApplyLB, so
# that a call that ends early (an interrupt, an error, a lost worker) leaves
# nothing behind: every message carries the call's tag; the workers still
# busy are interrupted when they run on this host, and their answers are
# read and dropped; and every call starts by a round trip to each worker
# (the barrier) that reads and drops whatever an earlier call left unread,
# loads halvik there and compares the worker's build with this session's.

# The backend `cluster` names: a list with `kind` ("here", "cluster",
# "future", "map") and what that kind needs.
.hv_backend <- function(cluster, arg = "cluster") {
  if (is.null(cluster))
    return(list(kind = "here"))
  if (inherits(cluster, "cluster")) {
    if (!length(cluster))
      stop(sprintf("'%s' has no workers", arg), call. = FALSE)
    return(list(kind = "cluster", cluster = cluster, arg = arg))
  }
  if (identical(cluster, "future")) {
    if (!requireNamespace("future", quietly = TRUE))
      stop(sprintf("'%s' = \"future\" needs the package future", arg), call. = FALSE)
    return(list(kind = "future"))
  }
  if (is.function(cluster)) {
    takes <- names(formals(args(cluster)))
    if (!is.null(takes) && length(takes) < 2L && !("..." %in% takes))
      stop(sprintf("'%s' must be a function(X, FUN) that returns lapply(X, FUN); this one takes %s",
                   arg, if (length(takes)) paste(takes, collapse = ", ") else "no argument"),
           call. = FALSE)
    return(list(kind = "map", map = cluster, arg = arg))
  }
  stop(sprintf("'%s' must be NULL, a cluster made by parallel::makeCluster, \"future\" or a function(X, FUN) that returns lapply(X, FUN)",
               arg), call. = FALSE)
}

# Makes the backend ready for a call: for a cluster the barrier, which
# fills in the workers' process ids and hosts.
.hv_backend_open <- function(backend) {
  if (backend$kind == "cluster")
    backend$workers <- .hv_cluster_barrier(backend$cluster, backend$arg)
  if (backend$kind != "here")
    backend$build <- .hv_build_id()
  backend
}

# fun(task) for every task, the results in the tasks' order.  Tasks are
# lists; a task's `stream` (a L'Ecuyer-CMRG seed) is handed to future as
# its seed, so that future sees the stream the task itself sets.
.hv_backend_map <- function(backend, tasks, fun) {
  if (!length(tasks))
    return(list())
  switch(backend$kind,
         here = lapply(tasks, fun),
         cluster = .hv_cluster_map(backend, tasks, fun),
         future = .hv_future_map(tasks, fun),
         map = {
           # each result comes back with its task's number: a function
           # that reorders or replaces results would otherwise hand one
           # task's result to another
           for (i in seq_along(tasks))
             tasks[[i]]$.hv_index <- i
           out <- backend$map(tasks, function(task) list(index = task$.hv_index, value = fun(task)))
           if (!is.list(out) || length(out) != length(tasks))
             stop(sprintf("'%s': the function must return a list with one result per task (as lapply does)",
                          backend$arg), call. = FALSE)
           for (i in seq_along(out))
             if (!is.list(out[[i]]) || !identical(out[[i]]$index, i))
               stop(sprintf("'%s': the function must return lapply(X, FUN): result %d is not FUN(X[[%d]]) (results must come back unchanged, in the order of X)",
                            backend$arg, i, i), call. = FALSE)
           lapply(out, `[[`, "value")
         })
}

# Version and a checksum of the compiled library: two sessions that agree
# run the same build.
.hv_build_id <- function() {
  if (is.null(.hv_native$build)) {
    dll <- getLoadedDLLs()[["halvik"]][["path"]]
    assign("build", paste(getNamespaceVersion("halvik"), unname(tools::md5sum(dll))),
           envir = .hv_native)
  }
  .hv_native$build
}

# NULL when the task's `build` (the caller's, NULL in the caller's own
# session) is this session's, else the message that says it is not.
.hv_wrong_build <- function(task) {
  if (is.null(task$build) || identical(task$build, .hv_build_id()))
    return(NULL)
  sprintf("a worker runs another build of halvik (%s, from %s) than the caller (%s); install the same build for the workers",
          .hv_build_id(), getNamespaceInfo("halvik", "path"), task$build)
}

# What every task of a backend does around its own work `run` (a function
# of no arguments): refuses another build of halvik, and runs on the task's
# `threads` (when given), the session's count restored afterwards.
.hv_in_task <- function(task, run) {
  if (!is.null(wrong <- .hv_wrong_build(task)))
    return(list(error = wrong))
  if (!is.null(task$threads)) {
    before <- hvThreads(task$threads)
    on.exit(hvThreads(before))
  }
  run()
}

# `run()` (a function of no arguments) with what it raises as values, so
# that a task reports alike from this session or a worker: list(error =)
# with its error's message, else list(value =, warnings =), the warnings
# what `keep(w)` makes of each warning it raised (NULL keeps nothing), the
# warnings themselves muffled.
.hv_task_caught <- function(run, keep = conditionMessage) {
  warned <- list()
  value <- withCallingHandlers(tryCatch(run(), error = function(e) e), warning = function(w) {
    if (!is.null(kept <- keep(w)))
      warned[[length(warned) + 1L]] <<- kept
    invokeRestart("muffleWarning")
  })
  if (inherits(value, "error"))
    return(list(error = conditionMessage(value)))
  list(value = value, warnings = warned)
}

# A stop() that names the argument, for errors raised on the master's side.
.hv_cluster_stop <- function(arg, fmt, ...) {
  stop(sprintf(paste0("'%s': ", fmt), arg, ...), call. = FALSE)
}

# parallel's own message layer (its node methods), so that every kind of
# node parallel knows is driven the same way.
.hv_parallel <- function(name) utils::getFromNamespace(name, "parallel")

# A fresh tag for one call's messages.
.hv_call_tag <- function() {
  count <- if (is.null(.hv_native$calls)) 1 else .hv_native$calls + 1
  assign("calls", count, envir = .hv_native)
  sprintf("%d:%.0f", Sys.getpid(), count)
}

# The next message of worker `k`: the worker's answer, or NULL when its
# connection is gone (the worker was lost).  Waits in steps of a second so
# that an interrupt is heard while it waits.
.hv_cluster_receive <- function(cl, k) {
  node <- cl[[k]]
  if (!is.null(node$con)) {
    repeat {
      ready <- tryCatch(socketSelect(list(node$con), timeout = 1), error = function(e) TRUE)
      if (isTRUE(ready))
        break
    }
  }
  tryCatch(.hv_parallel("recvData")(node), error = function(e) NULL)
}

# The first of the busy workers `busy` (indices) to answer, with its
# message (NULL when it was lost).
.hv_cluster_next <- function(cl, busy) {
  cons <- lapply(cl[busy], function(node) node$con)
  if (any(vapply(cons, is.null, logical(1))))
    return(list(k = busy[1], msg = .hv_cluster_receive(cl, busy[1])))
  repeat {
    ready <- tryCatch(socketSelect(cons, timeout = 1), error = function(e) rep(TRUE, length(cons)))
    if (any(ready))
      break
  }
  k <- busy[which(ready)[1]]
  list(k = k, msg = tryCatch(.hv_parallel("recvData")(cl[[k]]), error = function(e) NULL))
}

# Sends worker `k` the call fun(args) under `tag`; FALSE when the worker
# cannot be reached.
.hv_cluster_send <- function(cl, k, fun, args, tag) {
  ok <- tryCatch({
    suppressWarnings(.hv_parallel("sendCall")(cl[[k]], fun, args, tag = tag))
    TRUE
  }, error = function(e) FALSE)
  ok
}

# The barrier: every worker answers a call tagged for this call alone, after
# whatever an earlier call left unread (dropped here).  The answer loads
# halvik from the library this session loaded it from (or the worker's own
# library paths) and reports the worker's process id, host and build.
.hv_cluster_barrier <- function(cl, arg) {
  tag <- .hv_call_tag()
  lib <- dirname(getNamespaceInfo("halvik", "path"))
  hello <- function(lib) {
    suppressPackageStartupMessages(loadNamespace("halvik", lib.loc = c(lib, .libPaths())))
    dll <- getLoadedDLLs()[["halvik"]][["path"]]
    list(pid = Sys.getpid(), host = Sys.info()[["nodename"]],
         path = getNamespaceInfo("halvik", "path"),
         build = paste(getNamespaceVersion("halvik"), unname(tools::md5sum(dll))))
  }
  environment(hello) <- globalenv()
  sent <- vapply(seq_along(cl), function(k)
    .hv_cluster_send(cl, k, hello, list(lib), list(call = tag, task = 0L)), logical(1))
  # answers not read yet, read and dropped when the barrier ends early
  waiting <- ifelse(sent, 0L, NA_integer_)
  on.exit(.hv_cluster_drain(cl, NULL, waiting, tag))
  workers <- vector("list", length(cl))
  for (k in seq_along(cl)) {
    repeat {
      msg <- if (sent[k]) .hv_cluster_receive(cl, k)
      if (is.null(msg)) {
        waiting[k] <- NA_integer_
        .hv_cluster_stop(arg, "worker %d was lost (it cannot be reached); the cluster must be restarted: parallel::stopCluster() and a new cluster",
                         k)
      }
      if (is.list(msg$tag) && identical(msg$tag$call, tag))
        break
    }
    waiting[k] <- NA_integer_
    if (!isTRUE(msg$success))
      .hv_cluster_stop(arg, "worker %d cannot load halvik (%s)", k, paste(msg$value))
    workers[[k]] <- msg$value
  }
  here <- .hv_build_id()
  for (k in seq_along(workers))
    if (!identical(workers[[k]]$build, here))
      .hv_cluster_stop(arg, "worker %d runs another build of halvik (%s, from %s) than this session (%s, from %s); install the same build for the workers",
                       k, workers[[k]]$build, workers[[k]]$path, here,
                       getNamespaceInfo("halvik", "path"))
  host <- Sys.info()[["nodename"]]
  for (k in seq_along(workers))
    workers[[k]]$local <- identical(workers[[k]]$host, host)
  workers
}

# fun(task) for every task on the cluster, at most one task per worker at a
# time, each worker given the next task as soon as it answers.  When the
# call ends early, the workers still busy are stopped and drained.
.hv_cluster_map <- function(backend, tasks, fun) {
  cl <- backend$cluster
  tag <- .hv_call_tag()
  n <- length(tasks)
  running <- rep(NA_integer_, length(cl))  # task of each worker
  out <- vector("list", n)
  finished <- FALSE
  on.exit(if (!finished) .hv_cluster_drain(cl, backend$workers, running, tag))
  # Worker k was lost: the other busy workers are stopped and drained, then
  # the error says which worker it was.
  lost <- function(k) {
    running[k] <<- NA_integer_
    .hv_cluster_drain(cl, backend$workers, running, tag)
    finished <<- TRUE
    w <- backend$workers[[k]]
    .hv_cluster_stop(backend$arg, "worker %d (process %s on %s) was lost; the cluster must be restarted: parallel::stopCluster() and a new cluster",
                     k, w$pid, w$host)
  }
  given <- 0L
  give <- function(k) {
    given <<- given + 1L
    running[k] <<- given
    if (!.hv_cluster_send(cl, k, .hv_worker_task, list(fun, tasks[[given]]),
                          list(call = tag, task = given)))
      lost(k)
  }
  for (k in seq_len(min(n, length(cl))))
    give(k)
  done <- 0L
  while (done < n) {
    got <- .hv_cluster_next(cl, which(!is.na(running)))
    k <- got$k
    if (is.null(got$msg))
      lost(k)
    if (!is.list(got$msg$tag) || !identical(got$msg$tag$call, tag))
      next
    if (!isTRUE(got$msg$success))
      .hv_cluster_stop(backend$arg, "worker %d failed: %s", k, paste(got$msg$value))
    out[got$msg$tag$task] <- list(got$msg$value)
    running[k] <- NA_integer_
    done <- done + 1L
    if (given < n)
      give(k)
  }
  finished <- TRUE
  out
}

# A task as a worker runs it: an interrupt (sent when the caller's call
# ended early) ends the task with an answer, so that the caller can count
# the answers it still has to read.
.hv_worker_task <- function(fun, task) {
  tryCatch(fun(task), interrupt = function(e) structure(list(), class = "hvInterrupted"))
}

# Interrupts the busy workers (`running` not NA) that run on this host
# (`workers`, NULL for none), then reads and drops the answers of all busy
# workers for up to `wait` seconds, until each has given its answer to the
# call `tag`.  What is still unread then (a worker on another host in a
# long task) the next call's barrier drops.
.hv_cluster_drain <- function(cl, workers, running, tag, wait = 5) {
  busy <- which(!is.na(running))
  for (k in busy)
    if (isTRUE(workers[[k]]$local))
      tools::pskill(workers[[k]]$pid, tools::SIGINT)
  deadline <- Sys.time() + wait
  while (length(busy) && Sys.time() < deadline) {
    cons <- lapply(cl[busy], function(node) node$con)
    if (any(vapply(cons, is.null, logical(1))))
      return(invisible())
    ready <- tryCatch(socketSelect(cons, timeout = 0.2), error = function(e) rep(TRUE, length(busy)))
    for (k in busy[ready]) {
      msg <- tryCatch(.hv_parallel("recvData")(cl[[k]]), error = function(e) NULL)
      if (is.null(msg) || (is.list(msg$tag) && identical(msg$tag$call, tag)))
        busy <- setdiff(busy, k)
    }
  }
  invisible()
}
