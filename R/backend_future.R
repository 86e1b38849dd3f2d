# Tasks under the user's future plan.  A plan whose futures run in other
# processes talks to them over connections, and an interrupt can land in the
# middle of an exchange with a worker: R hears interrupts while it waits on
# a connection, whatever the caller holds back, so a reply the worker sends
# may be left unread (future() makes several round trips to a worker before
# it sends the task).  Every later future on the plan then reads that reply
# for its own ("Unexpected result ... out of sync").  So a call that ends
# before every task came back, in the middle of an exchange or between
# two, sets the plan again, which starts its workers afresh (and stops the
# tasks still running there, as an interrupted search stops the tasks of a
# parallel cluster): the next call starts as on a fresh plan.  A plan that
# evaluates futures in this session (sequential) has no connection and is
# left as it is, and so are the workers of a cluster the user made and gave
# the plan, which the plan does not own.

# The results of fun(task) for every task, in the tasks' order.  A task's
# `stream` (a L'Ecuyer-CMRG seed) is handed to future as its seed, so that
# future sees the stream the task itself sets.
.hv_future_map <- function(tasks, fun) {
  launch <- function(task)
    future::future(fun(task), globals = list(fun = fun, task = task), packages = "halvik",
                   seed = if (is.null(task$stream)) FALSE else task$stream)
  if (inherits(future::plan("next"), "uniprocess"))
    return(lapply(tasks, function(task) future::value(launch(task))))
  futures <- vector("list", length(tasks))
  out <- vector("list", length(tasks))
  sent <- got <- 0L
  on.exit(if (got < length(tasks) && sent > got) .hv_future_restart())
  for (i in seq_along(tasks)) {
    sent <- i
    futures[[i]] <- launch(tasks[[i]])
  }
  for (i in seq_along(tasks)) {
    out[i] <- list(future::value(futures[[i]]))
    got <- i
  }
  out
}

# Sets the current plan again, which shuts its workers down and starts new
# ones.
.hv_future_restart <- function() {
  stack <- future::plan("list")
  future::plan(stack, substitute = FALSE)
  invisible()
}
