# Long loops poll for Ctrl-C.  A test hook makes the k-th poll report an
# interrupt, so each call is stopped from inside its loop: the call must end
# with R's interrupt condition, with the network released and R's
# protection stack as it was, and leave nothing behind for the next call.

interrupt_after <- function(k) hv_call("hv_test_interrupt_after", as.integer(k))

test_that("an interrupt heard inside a loop stops the call and releases everything", {
  net <- hv_net3()
  set.seed(1)
  x <- hvSimulate(net, 50)
  gaps <- x
  gaps[c(3, 9), c(2, 3)] <- NA
  calls <- list(simulate = quote(hvSimulate(net, 50)),
                predict = quote(hvPredict(net, gaps)),
                refit = quote(hvRefit(net, x)),
                fit = quote(hvFit(net, gaps, starts = 2)),
                loglik = quote(hvNodeLoglik(net, x)),
                joint = quote(hvJoint(net, c("V1", "V3"), ancestors = TRUE)),
                marginal = quote(hvMarginal(net, "V3")),
                posterior = quote(hvParentSetPosterior(net, "V3", observation = c(1, 2, 1))))
  on.exit(interrupt_after(0))
  for (name in names(calls)) {
    set.seed(2)
    reference <- eval(calls[[name]])
    # The second poll comes after the loop has started its work.
    start <- netcounter()
    interrupt_after(2)
    got <- expect_balanced(tryCatch(eval(calls[[name]]), interrupt = function(c) "interrupted"))
    expect_identical(got, "interrupted", info = name)
    expect_identical(netcounter(), start, info = name)
    set.seed(2)
    expect_identical(eval(calls[[name]]), reference, info = name)
  }
})

test_that("a network too large for exact priors is interrupted while it draws", {
  # 130 nodes in a chain: every node of predict and refit draws a sample
  # cache of its own, whose drawing polls too.
  n <- 130L
  net <- hv_fixture(parents = c(list(NULL), as.list(seq_len(n - 1L))),
                    probabilities = c(list(c(0.5, 0.5)),
                                      rep(list(list(c(0.8, 0.2), c(0.3, 0.7))), n - 1L)),
                    betas = rep(list(c(0, 5)), n), sigmas = rep(1, n))
  x <- matrix(0, 4, n, dimnames = list(NULL, net@nodes))
  on.exit(interrupt_after(0))
  for (call in list(quote(hvPredict(net, x)), quote(hvRefit(net, x)))) {
    interrupt_after(5)
    got <- tryCatch(eval(call), interrupt = function(c) "interrupted")
    expect_identical(got, "interrupted")
  }
})
