# The networks of a list fitted side by side (no random starts, few
# observations, several threads) are the fits of one network at a time.

side_fixture <- function(model) {
  nets <- lapply(11:16, function(seed) em_net(model, seed = seed))
  x <- em_data(em_net(model, seed = 2), n = 300, missing = 0.1, seed = 3)
  samples <- t(x)
  dimnames(samples) <- NULL
  list(nets = nets, x = x, samples = samples,
       control = list(starts = 0L, tol = 1e-8, maxIter = 1000L))
}

fit_list <- function(f, threads, model)
  on_threads(threads, suppressWarnings(halvik:::.hv_fit_networks(f$nets, f$samples, model,
                                                                   f$control)))

test_that("networks fitted side by side are each one's own fit, for any thread count", {
  for (model in c("Gaus", "Pois", "Exp")) for (accelerate in c(FALSE, TRUE)) {
    f <- side_fixture(model)
    f$control$accelerate <- accelerate
    case <- paste(model, accelerate)
    four <- fit_list(f, 4L, model)
    expect_identical(fit_list(f, 1L, model), four, info = case)
    expect_identical(fit_list(f, 3L, model), four, info = case)
    before <- hvThreads(1L)
    alone <- lapply(f$nets, function(net) suppressWarnings(hvFit(net, f$x, accelerate = accelerate)))
    hvThreads(before)
    for (k in seq_along(alone))
      expect_identical(four[[k]], alone[[k]], info = paste(case, k))
    # and the first of them follows the enumerated EM step by step (the
    # accelerated EM's steps are its own: it only never decreases)
    info <- hvFitInfo(four[[1]])
    if (!accelerate) {
      ref <- em_reference(f$nets[[1]], f$x, model, steps = info$iterations)
      expect_lt(max(abs(info$trace - ref$trace)), 1e-6)
    } else {
      expect_gte(min(diff(info$trace)), -1e-9)
    }
  }
})

test_that("a list fitted side by side stops cleanly on an interrupt or an impossible observation", {
  f <- side_fixture("Gaus")
  interrupt_after <- function(k) hv_call("hv_test_interrupt_after", as.integer(k))
  on.exit(interrupt_after(0))
  start <- netcounter()
  interrupt_after(3)
  got <- expect_balanced(tryCatch(fit_list(f, 4L, "Gaus"),
                                  interrupt = function(c) "interrupted"))
  expect_identical(got, "interrupted")
  expect_identical(netcounter(), start)
  interrupt_after(0)
  # a value no Gaussian of these networks gives a finite density
  f$samples[2, 7] <- 1e200
  got <- expect_balanced(fit_list(f, 4L, "Gaus"))
  expect_s3_class(got, "error")
  expect_match(conditionMessage(got), "no finite log-likelihood")
  expect_identical(netcounter(), start)
})
