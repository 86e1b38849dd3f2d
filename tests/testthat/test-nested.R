# A network whose arcs include another's never fits worse than it: checked
# by the EM written separately in plain R (helper-em.R).

# The enumerated observed-data log-likelihood of a network on `x`.
enumerated_loglik <- function(net, x, model) em_expect(em_state(net), x, model)$loglik

test_that("a network with more arcs holds a smaller one's distribution exactly", {
  small <- list(NULL, 1L, 1L, NULL)
  # node 3 gains parent 2 before its own parent 1, node 4 gains 3 and 1
  big <- list(NULL, 1L, c(2L, 1L), c(3L, 1L))
  for (model in c("Gaus", "Pois", "Exp", "Vgaus")) {
    a <- em_net(model, seed = 21, parents = small)
    b <- em_net(model, seed = 22, parents = big)
    x <- em_data(em_net(model, seed = 23), n = 80, missing = 0.2, seed = 24)
    emb <- halvik:::.hv_embed_network(a, b)
    expect_identical(emb@parents, b@parents)
    expect_lt(abs(enumerated_loglik(emb, x, model) - enumerated_loglik(a, x, model)), 1e-9)
    # the embedding is a network every routine takes
    expect_lt(abs(as.numeric(logLik(emb, x)) - enumerated_loglik(a, x, model)), 1e-8)
  }
})

test_that("a fit stuck below a network its arcs include is fitted again from its embedding", {
  x <- em_data(em_net("Gaus", seed = 25), n = 300, missing = 0.1, seed = 26)
  small <- hvFit(em_net("Gaus", seed = 27, parents = list(NULL, 1L, 1L, NULL)), x)
  # equal means in every category: EM cannot leave this start
  stuck <- em_net("Gaus", seed = 28, parents = list(NULL, 1L, 1:2, 3L))
  stuck@betas <- lapply(seq_along(stuck@betas), function(v)
    rep(mean(x[, v], na.rm = TRUE), length(stuck@betas[[v]])))
  expect_lt(hvFitInfo(hvFit(stuck, x))$loglik, hvFitInfo(small)$loglik - 1)
  out <- halvik:::.hv_refine(list(small, stuck), x, "Gaus", halvik:::.hv_refine_control(TRUE),
                             "test")
  info <- hvFitInfo(out$nets[[2]])
  expect_true(info$embedded)
  expect_output(print(info), "subset of its arcs")
  expect_identical(out$nets[[2]]@parents, stuck@parents)
  # started from the smaller network's fit, and never below it
  expect_lt(abs(info$trace[1] - enumerated_loglik(out$nets[[1]], x, "Gaus")), 1e-6)
  expect_gte(enumerated_loglik(out$nets[[2]], x, "Gaus"),
             enumerated_loglik(out$nets[[1]], x, "Gaus") - 1e-6)
  expect_null(hvFitInfo(out$nets[[1]])$embedded)
})

test_that("no network a search returns fits worse than one whose arcs it includes", {
  # a case whose fits from the search's parameters were out of order
  x <- as.matrix(quakes[, c("lat", "long", "depth", "stations")])
  res <- quiet_unsettled(hvSearch(x, 3L, progress = FALSE))
  nets <- unclass(res)
  ll <- vapply(nets, enumerated_loglik, numeric(1), x = x, model = "Gaus")
  pairs <- 0L
  for (i in seq_along(nets)) for (j in seq_along(nets)) {
    within <- all(mapply(function(s, b) all(s %in% b), nets[[j]]@parents, nets[[i]]@parents))
    if (i != j && within && !identical(nets[[i]]@parents, nets[[j]]@parents)) {
      pairs <- pairs + 1L
      expect_gte(ll[i], ll[j] - 1e-6)
    }
  }
  expect_gt(pairs, 0L)
})

test_that("networks of a result fitted one at a time are brought in order, figures and all", {
  x <- as.matrix(quakes[, c("lat", "long", "depth", "stations")])
  res <- quiet_unsettled(hvSearch(x, 3L, progress = FALSE, refine = FALSE))
  control <- halvik:::.hv_refine_control(TRUE)
  # as an order search's tasks fit them: apart
  for (i in seq_along(res))
    res <- halvik:::.hv_fit_some(res, i, control)
  out <- halvik:::.hv_mend_result(res, control)
  nets <- unclass(out)
  ll <- vapply(nets, enumerated_loglik, numeric(1), x = x, model = "Gaus")
  for (i in seq_along(nets)) for (j in seq_along(nets)) {
    within <- all(mapply(function(s, b) all(s %in% b), nets[[j]]@parents, nets[[i]]@parents))
    if (i != j && within && !identical(nets[[i]]@parents, nets[[j]]@parents)) {
      expect_gte(ll[i], ll[j] - 1e-6)
    }
  }
  expect_equal(summary(out)$table$observed, ll, tolerance = 1e-8)
  expect_equal(summary(out)$table$loglik, summary(res)$table$loglik)
})

test_that("a chain of nested networks starts each from the better of the fit before it and its own parameters, never below that fit", {
  # one arc more at each step; the fifth starts a new piece of the chain
  # (R/nested.R) from its own parameters
  chain <- list(list(NULL, NULL, NULL, NULL), list(NULL, 1L, NULL, NULL),
                list(NULL, 1L, 1L, NULL), list(NULL, 1L, 1:2, NULL),
                list(NULL, 1L, 1:2, 3L), list(NULL, 1L, 1:2, 2:3))
  control <- halvik:::.hv_refine_control(TRUE)
  for (model in c("Gaus", "Pois")) {
    x <- em_data(em_net(model, seed = 31), n = 150, missing = 0.1, seed = 32)
    samples <- t(x)
    dimnames(samples) <- NULL
    nets <- lapply(seq_along(chain), function(k) em_net(model, seed = 40 + k, parents = chain[[k]]))
    # given out of order: the plan follows the arcs, the fits keep the order given
    shuffled <- c(3L, 1L, 6L, 2L, 5L, 4L)
    fit <- function(threads) on_threads(threads, suppressWarnings(
      halvik:::.hv_fit_warm(nets[shuffled], samples, model, control)))
    side <- fit(4L)
    expect_identical(fit(1L), side, info = model)
    fits <- side[order(shuffled)]
    expect_identical(lapply(fits, function(f) f@parents), lapply(nets, function(n) n@parents))
    ll <- vapply(fits, enumerated_loglik, numeric(1), x = x, model = model)
    infos <- lapply(fits, hvFitInfo)
    starts_from <- c(NA, 1, 2, 3, NA, 5)
    for (k in seq_along(fits)) {
      case <- paste(model, k)
      j <- starts_from[k]
      own <- enumerated_loglik(nets[[k]], x, model)
      if (is.na(j)) {
        expect_null(infos[[k]]$embedded, info = case)
        expect_lt(abs(infos[[k]]$trace[1] - own), 1e-6)
      } else {
        # the smaller network's fit embedded has that fit's log-likelihood;
        # the higher start is taken, so the fit ends at least there
        expect_identical(isTRUE(infos[[k]]$embedded), ll[j] >= own, info = case)
        expect_lt(abs(infos[[k]]$trace[1] - max(ll[j], own)), 1e-6)
        expect_gte(ll[k], ll[j] - 1e-6)
      }
      # and it is a maximum at the fits' tolerance: a plain EM step gains
      # no more than a few times the stop's relative change
      step <- em_reference(fits[[k]], x, model, steps = 1L)$trace
      expect_lt(step[2] - step[1], 10 * control$tol * abs(step[1]), label = case)
    }
    # parameters of its own above the smaller network's fit are kept: the
    # second network starting from its own fit
    expect_gt(ll[2], ll[1] + 1e-6)
    pair <- function(threads) on_threads(threads, suppressWarnings(
      halvik:::.hv_fit_warm(list(nets[[1]], fits[[2]]), samples, model, control)))
    again <- pair(4L)
    expect_identical(pair(1L), again, info = model)
    expect_null(hvFitInfo(again[[2]])$embedded, info = model)
    expect_lt(abs(hvFitInfo(again[[2]])$trace[1] - ll[2]), 1e-6)
  }
  expect_error(hv_call("hvFitC", nets[1:2], "Pois", samples, c(1e-8, 10, 0, 1), NULL, 2:1),
               "position of a network before it")
})

test_that("the networks of several search starts start only from fits of their own start", {
  x <- em_data(em_net("Gaus", seed = 51), n = 150, missing = 0.1, seed = 52)
  samples <- t(x)
  dimnames(samples) <- NULL
  empty <- list(NULL, NULL, NULL, NULL)
  one <- list(NULL, 1L, NULL, NULL)
  # start 1: networks 1 and 3; start 2: networks 2 and 4, whose empty
  # network starts with equal means, which EM cannot leave
  nets <- list(em_net("Gaus", 61, empty), em_net("Gaus", 62, empty), em_net("Gaus", 63, one),
               em_net("Gaus", 64, one))
  nets[[2]]@betas <- lapply(seq_along(nets[[2]]@betas), function(v)
    rep(mean(x[, v], na.rm = TRUE), length(nets[[2]]@betas[[v]])))
  fits <- suppressWarnings(halvik:::.hv_fit_warm(nets, samples, "Gaus",
                                                 halvik:::.hv_refine_control(TRUE),
                                                 runs = c(1, 2, 1, 2)))
  ll <- vapply(fits, enumerated_loglik, numeric(1), x = x, model = "Gaus")
  expect_gt(ll[1] - ll[2], 1)
  for (k in 3:4)
    expect_lt(abs(hvFitInfo(fits[[k]])$trace[1] - ll[k - 2]), 1e-6)
})

test_that("networks fitted one by one, when one rules out an observation, choose their start as one call does", {
  x <- em_data(em_net("Gaus", seed = 31), n = 150, missing = 0.1, seed = 32)
  samples <- t(x)
  dimnames(samples) <- NULL
  control <- halvik:::.hv_refine_control(TRUE)
  small <- em_net("Gaus", 41, list(NULL, NULL, NULL, NULL))
  low <- em_net("Gaus", 42, list(NULL, 1L, NULL, NULL))
  pair <- suppressWarnings(halvik:::.hv_fit_networks(list(small, low), samples, "Gaus", control,
                                                     from = 0:1))
  # one start below the smaller network's fit, one above it
  high <- pair[[2]]
  reached <- enumerated_loglik(pair[[1]], x, "Gaus")
  expect_lt(enumerated_loglik(low, x, "Gaus"), reached)
  expect_gt(enumerated_loglik(high, x, "Gaus"), reached + 1e-6)
  # its only possible category's mean is out of every observation's reach
  bad <- small
  bad@probabilities[[1]] <- c(1, 0)
  bad@betas[[1]] <- c(1e200, 0)
  nets <- list(small, low, high, bad)
  from <- c(0L, 1L, 1L, 0L)
  each <- suppressWarnings(halvik:::.hv_fit_each(nets, samples, "Gaus", control, from = from))
  whole <- suppressWarnings(halvik:::.hv_fit_networks(nets[1:3], samples, "Gaus", control,
                                                      from = from[1:3]))
  expect_identical(each[1:3], whole)
  expect_identical(each[[4]], bad)
  expect_true(hvFitInfo(each[[2]])$embedded)
  expect_null(hvFitInfo(each[[3]])$embedded)
})
