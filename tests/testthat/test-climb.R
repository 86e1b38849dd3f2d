# The structure climb after the search: its moves against an enumeration
# written here, its first move against every neighbour fitted by the plain
# EM of helper-em.R, the local optimum of what it returns, and that
# climb = FALSE leaves today's fitted networks.

# Parents lists one single-arc move from `parents` (additions, deletions,
# and swaps of a parent where a node has `maxParents`), among the arcs
# `allowed[u, v]` permits, keeping the graph acyclic (checked by peeling
# roots) and the arcs `required[u, v]`; with `reverse`, reversals too, one
# arc (in place of a parent of a node with maxParents) or two out of one
# node.
brute_moves <- function(parents, allowed, maxParents, required = allowed & FALSE,
                        reverse = FALSE) {
  p <- length(parents)
  acyclic <- function(pa) {
    left <- seq_len(p)
    repeat {
      roots <- left[vapply(left, function(v) !any(pa[[v]] %in% left), logical(1))]
      if (!length(roots))
        return(!length(left))
      left <- setdiff(left, roots)
    }
  }
  out <- list()
  keep <- function(pa) {
    pa <- lapply(pa, function(s) sort(as.integer(s)))
    if (all(lengths(pa) <= maxParents) && acyclic(pa))
      out[[length(out) + 1L]] <<- pa
  }
  for (v in seq_len(p)) for (u in seq_len(p)) {
    if (u == v)
      next
    has <- u %in% parents[[v]]
    if (has && !required[u, v]) {
      pa <- parents
      pa[[v]] <- setdiff(pa[[v]], u)
      keep(pa)
      if (reverse && allowed[v, u] && !(v %in% parents[[u]])) {
        back <- pa
        back[[u]] <- c(back[[u]], v)
        keep(back)
        if (length(parents[[u]]) == maxParents)
          for (w in parents[[u]][!required[parents[[u]], u]]) {
            sw <- back
            sw[[u]] <- setdiff(sw[[u]], w)
            keep(sw)
          }
      }
      if (reverse)
        for (w in setdiff(which(vapply(parents, function(s) u %in% s, logical(1))), v)) {
          if (required[u, w] || !allowed[v, u] || !allowed[w, u] || w < v)
            next
          both <- parents
          both[[v]] <- setdiff(both[[v]], u)
          both[[w]] <- setdiff(both[[w]], u)
          both[[u]] <- c(both[[u]], v, w)
          keep(both)
        }
      if (length(parents[[v]]) == maxParents)
        for (w in setdiff(which(allowed[, v]), parents[[v]])) {
          sw <- pa
          sw[[v]] <- c(sw[[v]], w)
          keep(sw)
        }
    }
    if (!has && allowed[u, v] && length(parents[[v]]) < maxParents) {
      pa <- parents
      pa[[v]] <- c(pa[[v]], u)
      keep(pa)
    }
  }
  unique(out)
}

move_keys <- function(structures)
  sort(vapply(structures, function(pa)
    paste(vapply(pa, function(s) paste(sort(s), collapse = "."), character(1)), collapse = "|"),
    character(1)))

test_that("the moves are the single-arc changes the order, pools, fixed parents and maxParents allow", {
  order_space <- function(ord, pool, fixed, P) halvik:::.hv_order_space(ord, pool, fixed, P)
  cases <- list(
    list(parents = list(NULL, 1L, c(1L, 2L), 3L, NULL), ord = 1:5, pool = NULL,
         fixed = NULL, P = 2L),
    list(parents = list(4L, NULL, c(2L, 4L), NULL, c(1L, 3L)), ord = c(2L, 4L, 1L, 3L, 5L),
         pool = list(c(2L, 4L), NULL, c(1L, 2L, 4L), 2L, c(1L, 3L, 4L)),
         fixed = list(NULL, NULL, 4L, NULL, NULL), P = 2L),
    list(parents = list(NULL, 1L, 2L, 1L), ord = 1:4, pool = NULL, fixed = NULL, P = 1L))
  for (case in cases) {
    space <- order_space(case$ord, case$pool, case$fixed, case$P)
    rank <- match(seq_along(case$ord), case$ord)
    allowed <- outer(rank, rank, "<")
    if (!is.null(case$pool))
      for (v in seq_along(case$pool))
        allowed[setdiff(seq_along(case$ord), case$pool[[v]]), v] <- FALSE
    required <- allowed & FALSE
    for (v in seq_along(case$fixed))
      required[case$fixed[[v]], v] <- TRUE
    got <- lapply(halvik:::.hv_climb_moves(case$parents, space), `[[`, "parents")
    expect_identical(move_keys(got),
                     move_keys(brute_moves(case$parents, allowed, case$P, required)))
  }
  # over acyclic graphs: reversals, and no move closes a cycle
  chain <- list(NULL, 1L, 2L, c(1L, 3L))
  space <- halvik:::.hv_climb_space(4L, maxParents = 2L)
  got <- lapply(halvik:::.hv_climb_moves(chain, space), `[[`, "parents")
  expect_identical(move_keys(got),
                   move_keys(brute_moves(chain, matrix(TRUE, 4, 4) & !diag(4) > 0, 2L,
                                         reverse = TRUE)))
})

# Four nodes, two categories; `x` drawn from X1 -> X2 -> X3, X1 -> X4,
# X3 -> X4.
climb_fixture <- function(model, n = 300L, seed = 5L) {
  means <- if (model == "Pois") c(2, 6) else c(0, 2.5)
  truth <- known_network(list(NULL, 1L, 2L, c(1L, 3L)), 2, model = model, strength = 0.8,
                         means = means)
  set.seed(seed)
  list(x = hvSimulate(truth, n), means = means)
}

test_that("the climb's first move is the best single move by a plain EM fit of every neighbour", {
  for (model in c("Gaus", "Pois")) {
    fx <- climb_fixture(model)
    x <- fx$x
    start_parents <- list(NULL, 1L, NULL, 1L)
    bic <- function(loglik, pa) -2 * loglik + halvik:::.hv_df(known_network(pa, 2), model) *
      log(nrow(x))
    plain <- vapply(brute_moves(start_parents, upper.tri(diag(4)), 2L), function(pa) {
      start <- known_network(pa, 2, model = model, strength = 0.5, means = fx$means)
      bic(em_reference(start, x, model, 150L)$trace[151], pa)
    }, numeric(1))
    neighbours <- brute_moves(start_parents, upper.tri(diag(4)), 2L)
    best <- neighbours[[which.min(plain)]]

    net <- known_network(start_parents, 2, model = model, strength = 0.5, means = fx$means)
    net@complexity <- as.integer(halvik:::.hv_df(net, model))
    start <- halvik:::.hv_em_fitted(hvFit(net, x))
    # the fixture has a move to take
    expect_lt(min(plain), bic(start$loglik, start_parents))
    control <- halvik:::.hv_refine_control(TRUE)
    # ranked on every row, and on a third of them (as on large data)
    for (rows in c(1000L, 100L)) {
      ns <- asNamespace("halvik")
      old <- get(".hv_rank_rows", ns)
      unlockBinding(".hv_rank_rows", ns)
      assign(".hv_rank_rows", rows, envir = ns)
      run <- halvik:::.hv_climb(start, halvik:::.hv_em_fitter(t(x), model, control),
                                halvik:::.hv_order_space(1:4, NULL, NULL, 2L),
                                halvik:::.hv_climb_cost("BIC", nrow(x)),
                                list(maxMoves = 1L, seconds = Inf, width = 4L))
      assign(".hv_rank_rows", old, envir = ns)
      lockBinding(".hv_rank_rows", ns)
      expect_identical(lapply(run$final$parents, sort), lapply(best, sort), info = model)
      expect_equal(bic(run$final$loglik, run$final$parents), min(plain), tolerance = 1e-6,
                   info = model)
    }
  }
})

test_that("no single-arc neighbour of the chosen network has a lower fitted BIC", {
  fx <- climb_fixture("Pois", n = 400L, seed = 3L)
  x <- fx$x
  # a search cut short leaves the climb work to do
  res <- quiet_unsettled(hvSearch(x, model = "poisson", emIterations = 2L, progress = FALSE))
  chosen <- best_network(res)
  n <- nrow(x)
  own <- -2 * hvFitInfo(chosen)$loglik + chosen@complexity * log(n)
  parents <- lapply(chosen@parents, as.integer)
  set.seed(9)
  others <- vapply(brute_moves(parents, upper.tri(diag(4)), 2L), function(pa) {
    start <- known_network(pa, 2, model = "Pois", strength = 0.5, means = fx$means)
    fit <- suppressWarnings(hvFit(start, x, starts = 2L))
    -2 * hvFitInfo(fit)$loglik + halvik:::.hv_df(fit, "Pois") * log(n)
  }, numeric(1))
  expect_gt(min(others), own - 1e-6 * abs(own))
  expect_gt(attr(res, "climb")$moves, 0)
})

test_that("climb = FALSE leaves the fitted networks of the search; the climb only adds better ones", {
  fx <- climb_fixture("Pois", n = 400L, seed = 3L)
  search <- function(...) quiet_unsettled(hvSearch(fx$x, model = "poisson", emIterations = 2L,
                                                   progress = FALSE, ...))
  found <- search(refine = FALSE)
  plain <- search(climb = FALSE)
  climbed <- search()
  expect_null(attr(plain, "climb"))
  fig <- attr(plain, "figures")
  expect_identical(fig$found, rep("search", length(plain)))
  expect_identical(fig[c("complexity", "loglik", "score")],
                   attr(found, "figures")[c("complexity", "loglik", "score")])
  expect_identical(lapply(plain, function(net) net@parents),
                   lapply(found, function(net) net@parents))

  cfig <- attr(climbed, "figures")
  expect_true(any(cfig$found == "climb"))
  expect_true(all(is.na(cfig$score[cfig$found == "climb"])))
  # a network the climb did not replace is the one climb = FALSE gives
  kept <- which(cfig$found == "search")
  expect_identical(unclass(climbed)[kept],
                   unclass(plain)[match(cfig$complexity[kept], fig$complexity)])
  # and one it did replace has a lower BIC than the search's
  swapped <- intersect(cfig$complexity[cfig$found == "climb"], fig$complexity)
  expect_true(all(cfig$BIC[match(swapped, cfig$complexity)] <
                    fig$BIC[match(swapped, fig$complexity)]))
  expect_false(is.unsorted(cfig$complexity, strictly = TRUE))
  expect_identical(summary(climbed)$best, which.min(cfig$BIC))
  expect_true(any(grepl("structure climb took", summary(climbed)$remarks)))
  expect_identical(as.data.frame(climbed)$found, cfig$found)
})

test_that("a climb bound that stops the climb warns; the result is the same on any thread count", {
  fx <- climb_fixture("Pois", n = 400L, seed = 3L)
  search <- function(...) quiet_unsettled(hvSearch(fx$x, model = "poisson", emIterations = 2L,
                                                   progress = FALSE, ...))
  expect_warning(one <- search(climb = list(maxMoves = 1L)), "climb stopped at maxMoves = 1")
  expect_identical(attr(one, "climb")$moves, 1L)
  old <- hvThreads()
  on.exit(hvThreads(old))
  hvThreads(1L)
  a <- search()
  hvThreads(3L)
  b <- search()
  expect_identical(without_call(a), without_call(b))
})

test_that("climb arguments are checked", {
  x <- climb_fixture("Gaus", n = 60L)$x
  for (bad in list("yes", list(maxMoves = -1), list(steps = 2), list(seconds = 0), NA))
    expect_error(hvSearch(x, climb = bad, progress = FALSE), "climb", info = deparse(bad))
})

test_that("the order search climbs over acyclic graphs in node order and keeps the whitelist", {
  fx <- climb_fixture("Pois", n = 400L, seed = 3L)
  x <- fx$x[, c(3, 1, 4, 2)]
  search <- function(...) quiet_unsettled(hvOrderSearch(x, model = "poisson", maxRounds = 0L,
                                                        emIterations = 2L, ...))
  res <- search()
  plain <- search(climb = FALSE)
  fig <- attr(res, "figures")
  expect_gt(attr(res, "climb")$moves, 0)
  expect_true(any(fig$found == "climb"))
  expect_false(is.unsorted(fig$complexity, strictly = TRUE))
  expect_lt(min(fig$BIC, na.rm = TRUE), min(attr(plain, "figures")$BIC, na.rm = TRUE))
  for (net in unclass(res)) {
    expect_identical(net@complexity, as.integer(halvik:::.hv_df(net, "Pois")))
    expect_equal(hvFitInfo(net)$loglik, as.numeric(logLik(net, x)), tolerance = 1e-8)
  }
  expect_identical(fig$observed, vapply(unclass(res), function(net) hvFitInfo(net)$loglik,
                                        numeric(1)))
  white <- search(whitelist = data.frame(from = "X4", to = "X1"))
  for (net in unclass(white))
    expect_true("X4 -> X1" %in% edges_of(net))
})

test_that("a search in another order climbs within it", {
  fx <- climb_fixture("Pois", n = 400L, seed = 3L)
  ord <- c("X2", "X4", "X1", "X3")
  res <- quiet_unsettled(hvSearch(fx$x, model = "poisson", order = ord, emIterations = 2L,
                                  progress = FALSE))
  for (net in unclass(res))
    for (v in seq_along(net@parents))
      expect_true(all(match(net@nodes[net@parents[[v]]], ord) < match(net@nodes[v], ord)))
})

test_that("a climb that takes no move says that no single-arc move lowers the criterion", {
  set.seed(1)
  res <- hvSearch(iris[, 1:4], numCategories = 3L, progress = FALSE)
  expect_identical(attr(res, "climb")$moves, 0L)
  expect_true(any(summary(res)$remarks ==
                    "the structure climb found no single-arc move that lowers the BIC of the chosen network"))
})

test_that("the cheap rank of a move is its tables' gain under the fit's posteriors, by enumeration", {
  for (model in c("Gaus", "Pois")) {
    fx <- climb_fixture(model, n = 200L)
    x <- fx$x
    start <- known_network(list(NULL, 1L, 1L, 3L), 2, model = model, strength = 0.6,
                           means = fx$means)
    start@complexity <- as.integer(halvik:::.hv_df(start, model))
    fit <- hvFit(start, x)
    current <- halvik:::.hv_em_fitted(fit)
    # every hidden configuration's weight, summed over the rows
    state <- em_state(fit)
    e <- em_expect(state, x, model)
    weight <- colSums(e$post)
    term <- function(v, s) {
      rows <- em_rows(e$configs, s, state$cats)
      counts <- rowsum(weight, paste(e$configs[, v], rows))
      parents <- rowsum(weight, rows)
      sum(counts * log(counts)) - sum(parents * log(parents))
    }
    moves <- halvik:::.hv_climb_moves(current$parents, halvik:::.hv_climb_space(4L, maxParents = 2L))
    # the moves reverse arcs and swap parents too, whose families end at
    # another node than their child
    expect_true(all(c("reverse", "collide", "add", "delete") %in%
                      vapply(moves, `[[`, "", "move")))
    structures <- lapply(moves, `[[`, "parents")
    ranked <- halvik:::.hv_rank_moves(current, structures, t(x), model, nrow(x))
    for (k in seq_along(moves)) {
      s <- structures[[k]]
      vs <- which(!mapply(setequal, s, current$parents))
      gain <- sum(vapply(vs, function(v) term(v, s[[v]]) - term(v, current$parents[[v]]), 0))
      expect_equal(ranked[[k]]$loglik - current$loglik, gain, tolerance = 1e-6,
                   info = paste(model, moves[[k]]$move, k))
      expect_identical(as.integer(ranked[[k]]$complexity),
                       as.integer(halvik:::.hv_df(known_network(s, 2), model)))
    }
    # under an exact-inference budget that only the network itself fits
    # in, the moves that need a larger tree go unranked, the others as
    # before
    budget <- halvik:::.hv_exact_plans(list(fit), model)$states
    old_budget <- options(halvik.exactBudget = budget)
    tight <- halvik:::.hv_rank_moves(current, structures, t(x), model, nrow(x))
    options(old_budget)
    deletes <- vapply(moves, `[[`, "", "move") == "delete"
    expect_equal(lapply(tight[deletes], `[[`, "loglik"), lapply(ranked[deletes], `[[`, "loglik"))
    expect_true(anyNA(vapply(tight, `[[`, 0, "loglik")))
  }
})

test_that("with several counts each climbs from its own chosen network", {
  # linear means: one category is a linear Gaussian network, whose BIC
  # lm() gives node by node
  set.seed(2)
  n <- 400L
  a <- rnorm(n)
  b <- 0.8 * a + rnorm(n)
  c <- -0.7 * b + rnorm(n)
  x <- data.frame(a, b, c, d = 0.6 * a + 0.5 * c + rnorm(n))
  lm_bic <- function(parents) sum(vapply(seq_along(parents), function(v) {
    r <- lm.fit(cbind(1, as.matrix(x[, parents[[v]], drop = FALSE])), x[[v]])$residuals
    -2 * sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE)) + (length(parents[[v]]) + 2) * log(n)
  }, numeric(1)))
  res <- suppressWarnings(hvSearch(x, mean = "linear", numCategories = 1:2, progress = FALSE))
  chosen <- best_network(res)
  expect_identical(lengths(chosen@categories), rep(1L, 4))
  parents <- lapply(chosen@parents, as.integer)
  expect_equal(min(attr(res, "figures")$BIC), lm_bic(parents), tolerance = 1e-8)
  neighbours <- vapply(brute_moves(parents, upper.tri(diag(4)), 2L), lm_bic, numeric(1))
  expect_gt(min(neighbours), lm_bic(parents))
  expect_setequal(names(attr(res, "climb")), c("1", "2"))
  # each count's climb ends at the best network of its own count
  counts <- vapply(unclass(res), function(net) max(lengths(net@categories)), 1L)
  bic <- attr(res, "figures")$BIC
  for (k in 1:2)
    expect_equal(attr(res, "climb")[[as.character(k)]]$after, min(bic[counts == k]))
})

test_that("the order search climbs at each count, the same on any backend", {
  fx <- climb_fixture("Pois", n = 400L, seed = 4L)
  search <- function(...) {
    set.seed(4)
    quiet_unsettled(hvOrderSearch(fx$x[, c(3, 1, 4, 2)], model = "poisson", maxRounds = 0L,
                                  numCategories = 1:3, emIterations = 2L, ...))
  }
  here <- search()
  mapped <- search(cluster = function(X, FUN) lapply(X, FUN))
  expect_identical(without_call(here), without_call(mapped))
  # one category gains nothing by an arc: the counts of two and three climb
  expect_setequal(names(attr(here, "climb")), c("2", "3"))
  expect_gt(attr(here, "climb")[["2"]]$moves, 0L)
})

test_that("a search by ICL climbs ICL, to a network no single-arc neighbour beats by ICL", {
  fx <- climb_fixture("Pois", n = 400L, seed = 5L)
  x <- fx$x
  res <- quiet_unsettled(hvSearch(x, model = "poisson", emIterations = 2L, progress = FALSE,
                                  criterion = "ICL"))
  facts <- attr(res, "climb")
  expect_identical(facts$criterion, "ICL")
  expect_gt(facts$moves, 0)
  # ICL by enumeration: BIC plus twice the entropy of the joint posterior
  icl <- function(net) {
    e <- em_expect(em_state(net), x, "Pois")
    post <- e$post[e$post > 0]
    -2 * e$loglik + halvik:::.hv_df(net, "Pois") * log(nrow(x)) - 2 * sum(post * log(post))
  }
  chosen <- best_network(res)
  expect_equal(facts$after, icl(chosen), tolerance = 1e-6)
  expect_equal(min(attr(res, "figures")$ICL), facts$after, tolerance = 1e-9)
  set.seed(9)
  others <- vapply(brute_moves(lapply(chosen@parents, as.integer), upper.tri(diag(4)), 2L),
                   function(pa) {
    start <- known_network(pa, 2, model = "Pois", strength = 0.5, means = fx$means)
    icl(suppressWarnings(hvFit(start, x, starts = 2L)))
  }, numeric(1))
  expect_gt(min(others), facts$after)
})
