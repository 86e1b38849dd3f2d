# Figures a user can trust: collapsed variances are named, the module's
# failure marker never reaches the screen, and a refit carries its own
# log-likelihood.

# The warnings of class "hvCollapseWarning" that evaluating `expr` gives,
# every other warning muffled, and the value.
collapse_warnings <- function(expr) {
  said <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    if (inherits(w, "hvCollapseWarning"))
      said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, said = said)
}

test_that("a search warns once, naming the collapsed columns and the values they sit on", {
  set.seed(2)
  n <- 120
  cases <- list(
    list(data = data.frame(x = rnorm(n), d = rep(0:1, n / 2), y = rnorm(n)), k = 3L,
         want = "d (onto 0, 1)"),
    list(data = data.frame(x = rnorm(n), d = rep(c(2, 5), n / 2), e = rep(1:3, n / 3)), k = 4L,
         want = "d (onto 2, 5), e (onto 1, 2, 3)"))
  for (case in cases) {
    got <- collapse_warnings(hvSearch(case$data, case$k, maxParents = 1L, emIterations = 10L,
                                      progress = FALSE))
    res <- got$value
    expect_length(got$said, 1L)
    expect_identical(sub("^hvSearch: the variance of (.*) collapsed to 0.*$", "\\1", got$said),
                     case$want)
    expect_match(got$said, "drop or jitter")
    expect_match(got$said, "prior = hvPrior()", fixed = TRUE)
    tab <- summary(res)$table
    # a collapsed network has no BIC; the observed figure at the floor stays
    expect_identical(is.na(tab$BIC), nzchar(tab$collapsed))
    expect_true(all(is.finite(tab$observed)))
    out <- capture.output(print(res))
    head <- grep("^ *complexity .* collapsed ", out)
    expect_length(head, 1L)
    expect_true(any(grepl(" yes ", out[head + seq_len(nrow(tab))])))
    expect_true(any(grepl("not to be trusted", out, ignore.case = TRUE)))
    expect_true(any(grepl("not to be trusted", capture.output(show(res[[1]])))))
  }
  # the order search says it once, of the networks it returns
  set.seed(2)
  got <- collapse_warnings(hvOrderSearch(cases[[1]]$data, numCategories = 3L, maxParents = 1L,
                                         emIterations = 10L, maxRounds = 1L))
  expect_length(got$said, 1L)
  expect_match(got$said, "^hvOrderSearch: the variance of d \\(onto 0, 1\\) collapsed")
  expect_true(all(is.na(summary(got$value)$table$BIC)))
  expect_no_warning(iris_search())
  expect_false(any(grepl("trusted|collapsed", capture.output(print(iris_search())))))
})

test_that("a network on a collapsed variance is never chosen while a sound one exists", {
  set.seed(1)
  got <- collapse_warnings(hvSearch(mtcars, numCategories = 1:3, progress = FALSE))
  res <- got$value
  # one warning for the three searches, every collapsed column with its values
  expect_length(got$said, 1L)
  expect_match(got$said, paste0("the variance of cyl (onto 4, 6, 8), vs (onto 0, 1), ",
                                "am (onto 0, 1), gear (onto 3, 4, 5) collapsed to 0"), fixed = TRUE)
  s <- summary(res)
  tab <- s$table
  low <- nzchar(tab$collapsed)
  expect_identical(low, tab$categories > 1L)
  # by the floored figures a 3-category network would have won by far
  floored <- -2 * tab$observed + tab$complexity * log(32)
  expect_lt(min(floored[low]), floored[!low] - 1000)
  # the one sound network, every column a single Gaussian, is chosen with
  # its BIC computed in plain R
  expect_identical(tab$categories[s$best], 1L)
  ml <- sum(vapply(mtcars, function(v) sum(dnorm(v, mean(v), sqrt(mean((v - mean(v))^2)),
                                                 log = TRUE)), numeric(1)))
  expect_equal(tab$BIC[s$best], -2 * ml + 22 * log(32), tolerance = 1e-10)
  expect_identical(s$counts$collapsed, c(0L, s$counts$networks[-1]))
  expect_identical(summary(res, criterion = "score")$best, s$best)
  expect_identical(hvBest(res)@complexity, 22L)
  # plots draw the collapsed networks, marked
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(res))
  expect_silent(plot(res[tab$categories == 2L], what = "criteria"))
})

test_that("ties caught by a category's own variance are flagged, and jittered away sound", {
  set.seed(1)
  x <- iris[1:4]
  got <- collapse_warnings(hvSearch(x, numCategories = 3, variance = "category",
                                    progress = FALSE))
  # every network puts the 26 values 3.0 of Sepal.Width in one category
  expect_length(got$said, 1L)
  expect_match(got$said, "Sepal.Width (onto 3)", fixed = TRUE)
  expect_match(got$said, "every network leans on such a collapse, so the choice among them is not to be trusted")
  expect_match(got$said, "variance = \"node\"", fixed = TRUE)
  s <- summary(got$value)
  expect_true(all(is.na(s$table$BIC)))
  expect_true(any(grepl("every network leans", s$remarks)))
  expect_error(plot(got$value, what = "BIC"), "every network leans on a parameter collapsed")
  # the same ties beside a categorical column (Species), fitted under the
  # columns' own models
  set.seed(1)
  got <- collapse_warnings(suppressMessages(hvSearch(datasets::iris, numCategories = 3,
                                                     variance = "category", progress = FALSE)))
  expect_length(got$said, 1L)
  expect_match(got$said, "Sepal.Width (onto 3)", fixed = TRUE)
  s <- summary(got$value)
  low <- nzchar(s$table$collapsed)
  expect_true(any(low) && !all(low))
  expect_identical(is.na(s$table$BIC), low)
  expect_false(low[s$best])
  set.seed(3)
  x$Sepal.Width <- x$Sepal.Width + runif(150, -0.05, 0.05)
  got <- collapse_warnings(hvSearch(x, numCategories = 3, variance = "category",
                                    progress = FALSE))
  s <- summary(got$value)
  expect_false(nzchar(s$table$collapsed[s$best]))
  # the chosen network's BIC from the plain-R enumeration of its likelihood
  net <- got$value[[s$best]]
  ll <- em_expect(em_state(net), as.matrix(x[net@nodes]), "Vgaus")$loglik
  expect_equal(s$table$BIC[s$best], -2 * ll + net@complexity * log(150), tolerance = 1e-8)
})

test_that("an exponential mean held at its floor is a collapse, a Poisson mean there is not", {
  set.seed(4)
  n <- 120
  x <- data.frame(a = rexp(n), z = c(rep(0, 40), rexp(80, 0.5)), b = rexp(n, 2))
  got <- collapse_warnings(hvSearch(x, 2L, model = "exponential", maxParents = 1L,
                                    progress = FALSE))
  expect_length(got$said, 1L)
  expect_match(got$said, "a category mean of z (onto 0) collapsed to 0", fixed = TRUE)
  # the prior is on Gaussian parameters only: not offered here
  expect_false(grepl("hvPrior", got$said))
  net <- got$value[[1]]
  expect_equal(min(net@betas[[2]]), 1e-10 * mean(x$z), tolerance = 1e-12)
  expect_true(all(is.na(summary(got$value)$table$BIC)))
  # zeros caught by a Poisson category leave the likelihood bounded (by 1):
  # a fit there has a BIC
  counts <- data.frame(a = rpois(n, 3), z = c(rep(0, 50), rpois(70, 4)))
  zero <- hv_fixture(parents = list(NULL, NULL), probabilities = list(c(0.5, 0.5), c(0.4, 0.6)),
                     betas = list(c(2, 4), c(1e-10 * mean(counts$z), 4)), sigmas = c(0, 0),
                     nodes = c("a", "z"), model = "Pois")
  expect_identical(halvik:::.hv_collapsed(zero, halvik:::.hv_collapse_scale(as.matrix(counts))),
                   character(0))
})

test_that("the failure marker is shown as NA with its reason", {
  # Networks as the module writes them when their log-likelihood fails.
  x <- cbind(a = c(-1, 1, 0, 5), b = c(1, 2, 3, 4))
  res <- suppressWarnings(hvSearch(x, emIterations = 2L, refine = FALSE, criterion = "score"))
  for (i in seq_along(res))
    res[[i]]@likelihood <- -(2 - 2^-23) * 2^127
  s <- summary(res)
  expect_true(all(is.na(s$table$loglik)))
  expect_true(all(is.na(s$table$score)))
  expect_true(is.na(s$best))
  out <- c(capture.output(print(res)), capture.output(show(res[[1]])),
           capture.output(print(summary(res[[1]]))))
  expect_false(any(grepl("e+38", out, fixed = TRUE)))
  expect_true(any(grepl("No network has a score", out)))
  expect_true(any(grepl("log-likelihood NA (missing: ", out, fixed = TRUE)))
  expect_error(coef(res), sprintf("'object' holds %d networks but none has a score to choose by",
                                  length(res)), fixed = TRUE)
})

test_that("hvRefit stores the refitted network's own log-likelihood", {
  # A root's expected complete-data log-likelihood, computed in plain R:
  # posterior weights times (log prior + log density).
  complete_loglik <- function(x, p, beta, sigma) {
    dens <- outer(x, beta, function(v, b) dnorm(v, b, sqrt(sigma)))
    w <- dens * rep(p, each = length(x))
    q <- w / rowSums(w)
    sum(q * (rep(log(p), each = length(x)) + log(dens)))
  }
  x <- matrix(c(-0.3, 0.2, 0.4, 9.1, 10.5, 11), ncol = 1)
  cases <- list(list(beta = c(0, 10), p = c(0.5, 0.5), sigma = 1),
                list(beta = c(-1, 2, 11), p = c(0.2, 0.3, 0.5), sigma = 2.5))
  for (case in cases) {
    root <- hv_root(case$beta, case$p, case$sigma)
    refit <- hvRefit(root, x)
    expect_equal(refit@likelihood,
                 complete_loglik(x[, 1], refit@probabilities[[1]], case$beta, case$sigma),
                 tolerance = 1e-9)
  }
  flat <- hvRefit(hv_root(c(0, 10), c(0.5, 0.5), 0), x)
  expect_true(is.na(flat@likelihood))
  expect_match(attr(flat@likelihood, "reason"), "V1")
  expect_true(any(grepl("log-likelihood NA (missing: ", capture.output(show(flat)),
                        fixed = TRUE)))
})

test_that("ambiguous names and broken networks are refused alike by every function", {
  net <- hv_net3()
  set.seed(3)
  d <- hvSimulate(net, 20)
  twice <- cbind(d, V1 = 5)                        # a second column V1
  nameless <- d
  colnames(nameless)[2] <- ""
  unused <- cbind(d, 7)                            # an extra column without a name
  colnames(unused)[4] <- ""
  dup_nodes <- net
  dup_nodes@nodes <- c("V1", "V1", "V3")
  cyclic <- net
  cyclic@parents <- list(3L, 1L, c(1L, 2L))
  off_sum <- net
  off_sum@probabilities[[1]] <- c(0.3, 0.3)
  flat <- net
  flat@sigmas <- c(1, 0, 0.5)
  miscounted <- net
  miscounted@numnodes <- 7L
  obs <- d[1, ]
  found <- suppressWarnings(hvSearch(d, emIterations = 2L, refine = FALSE))
  counts <- data.frame(a = c(0, 2, 3.5, 1, 4, 2), b = c(1, 0, 2, 2, 5, 1))
  pois <- hv_fixture(parents = list(NULL, NULL), probabilities = list(c(0.5, 0.5), c(0.5, 0.5)),
                     betas = list(c(1, 3), c(1, 3)), sigmas = c(0, 0), nodes = c("a", "b"),
                     model = "Pois")
  cases <- list(
    # function, input, expected error
    list(quote(logLik(net, twice)), "'data' has more than one column named V1"),
    list(quote(predict(net, twice)), "'newdata' has more than one column named V1"),
    list(quote(predict(net, twice, type = "class")), "'newdata' has more than one column named V1"),
    list(quote(hvPosterior(net, twice)), "'data' has more than one column named V1"),
    list(quote(hvPredict(net, twice)), "'newdata' has more than one column named V1"),
    list(quote(hvRefit(net, twice)), "'data' has more than one column named V1"),
    list(quote(hvNodeLoglik(net, twice)), "'data' has more than one column named V1"),
    list(quote(hvFit(net, twice)), "'data' has more than one column named V1"),
    list(quote(nobs(net, twice)), "'data' has more than one column named V1"),
    list(quote(hvSearch(twice)), "'data' must have distinct column names; V1 appears more than once"),
    list(quote(hvSearch(twice, numCategories = 1:2)), "'data' must have distinct column names"),
    list(quote(hvOrderSearch(twice)), "'data' must have distinct column names"),
    list(quote(hvSearch(nameless)), "'data' has columns without a name; name every column"),
    list(quote(hvSearch(unused)), "'data' has columns without a name"),
    list(quote(logLik(dup_nodes, d)), "network slot \"nodes\": nodes 1 and 2 are both named \"V1\""),
    list(quote(predict(dup_nodes, d)), "nodes 1 and 2 are both named \"V1\""),
    list(quote(coef(dup_nodes)), "nodes 1 and 2 are both named \"V1\""),
    list(quote(coef(cyclic)), "the parents form a cycle"),
    list(quote(coef(off_sum)), "node \"V1\": row 1 sums to 0.6"),
    list(quote(logLik(cyclic, d)), "the parents form a cycle"),
    list(quote(hvSimulate(cyclic, 2)), "the parents form a cycle"),
    list(quote(nobs(cyclic, d)), "the parents form a cycle"),
    list(quote(hvTables(off_sum)), "node \"V1\": row 1 sums to 0.6"),
    list(quote(hvMarginal(off_sum, "V2")), "node \"V1\": row 1 sums to 0.6"),
    list(quote(summary(dup_nodes)), "nodes 1 and 2 are both named \"V1\""),
    list(quote(hvParentSetPosterior(cyclic, "V3", "V2", obs)), "the parents form a cycle"),
    list(quote(hvNodeLoglik(off_sum, d)), "node \"V1\": row 1 sums to 0.6"),
    list(quote(hvNodeLoglik(flat, d)), "node V2 has no mean or no positive variance"),
    list(quote(hvNodeLoglik(flat, d, "V1")), "node V2 has no mean or no positive variance"),
    list(quote(logLik(flat, d)), "node V2 has no mean or no positive variance"),
    list(quote(predict(flat, d)), "node V2 has no mean or no positive variance"),
    list(quote(hvParentSetPosterior(net, "V1", "V3", obs)),
         "'parents' must come before 'node' in an order of the network's graph: V3 descends from V1"),
    list(quote(hvParentSetPosterior(net, "V2", c("V3", "V1"), obs)), "V3 descends from V2"),
    list(quote(hvRefit(net, d[0, , drop = FALSE])), "'data' has no rows: a refit needs at least one"),
    list(quote(hvSearch(d[1, , drop = FALSE], numCategories = 1L)),
         "'data' has 1 observation, fewer than two: a search needs at least 2 observations"),
    list(quote(hvSearch(d[1, , drop = FALSE], numCategories = 1:2)), "fewer than two"),
    list(quote(hvSearch(d[1:2, ], numCategories = 3L)),
         "'data' has 2 observations, fewer than the 3 categories asked for in 'numCategories'"),
    list(quote(hvSearch(counts, model = "poisson")),
         "'data' must hold whole numbers (counts) for the Poisson model; 1 value is not, the first 3.5 (in column a)"),
    list(quote(hvSearch(counts, numCategories = 1:2, model = "poisson")), "whole numbers (counts)"),
    list(quote(logLik(pois, counts)), "whole numbers (counts) for the Poisson model"),
    list(quote(predict(pois, counts)), "'newdata' must hold whole numbers (counts)"),
    list(quote(hvRefit(pois, counts)), "whole numbers (counts)"),
    list(quote(hvFit(pois, counts)), "whole numbers (counts)"),
    list(quote(found[[1]] <- 1), "'value (network 1)' must be an hvNetwork or kovNetwork object"),
    list(quote(found[2:3] <- list(found[[1]], "x")), "'value (network 3)' must be an hvNetwork"),
    list(quote(found[[length(found) + 2L]] <- net),
         "'x' would have no network at 6: replace networks in place or append the next one"),
    list(quote(found[[1]] <- pois),
         "'value (network 1)' is a network of the Poisson model; this result holds networks of the Gaussian model"),
    list(quote(found[[1]] <- cyclic), "the parents form a cycle"),
    list(quote(found[[1]]@sigmas[2] <- -1), "the variance is -1; variances must be finite and >= 0"),
    list(quote(found[[1]]@complexity <- -3L),
         "'value (network 1)' slot \"complexity\" must be the network's count of free parameters"),
    list(quote(found[[2]]@complexity <- found[[2]]@complexity + 1L),
         sprintf("'value (network 2)' slot \"complexity\" must be the network's count of free parameters, %d",
                 found[[2]]@complexity)),
    list(quote(simulate(found, 2, seed = "a")), "'seed' must be NULL or a single number"),
    list(quote(hvSearch(d, 2:3, emIterations = 2L, cluster = function(X, FUN) rev(lapply(X, FUN)))),
         "'cluster': the function must return lapply(X, FUN): result 1 is not FUN(X[[1]])"),
    list(quote(hvOrderSearch(d, emIterations = 2L, maxRounds = 1L,
                             cluster = function(X, FUN) lapply(X, function(x) NULL))),
         "result 1 is not FUN(X[[1]]) (results must come back unchanged, in the order of X)"),
    list(quote(hvSearch(d, 2:3, cluster = function(X) lapply(X, identity))),
         "'cluster' must be a function(X, FUN) that returns lapply(X, FUN); this one takes X"),
    list(quote(BIC(net)), "'data' is needed: this network remembers no fit"),
    list(quote(AIC(found[[1]])), "its log-likelihood must be computed on data, as in logLik(network, data)"),
    list(quote(plot(found, what = "bogus")), "'what' must be \"criteria\", \"network\", \"BIC\", \"classification\", \"uncertainty\" or \"density\""),
    list(quote(predict(net, d, type = "bogus")), "'type' must be \"response\", \"class\" or \"posterior\""),
    list(quote(predict(found, d, method = NA)), "'method' must be \"exact\" or \"parents\""),
    list(quote(found[[1]]@nodes <- c("V1", "V2", "W")),
         "'value (network 1)' has a node the result's data has no column for: W"),
    list(quote(hvSearch(d, refine = list(tol = -1))), "'refine$tol' must be a single non-negative number"),
    list(quote(hvSearch(d, refine = list(maxIter = "9"))), "'refine$maxIter' must be a single integer of at least 0"),
    list(quote(hvSearch(d, 2:3, refine = list(starts = NA))), "'refine$starts' must be a single integer"),
    list(quote(hvFit(net, d, maxIter = .Machine$integer.max)), "'maxIter' must be below 2147483647"),
    list(quote(hvSearch(d, numCategories = .Machine$integer.max)), "'numCategories' must be below 2147483647"),
    list(quote(hvSearch(d, numCategories = c(V3 = 2, V1 = 3))),
         "'numCategories' is named, so its names must be the columns of 'data', each once; no value for V2"),
    list(quote(hvSearch(d, numCategories = list(c(V3 = 2, V1 = 3, W = 2), 2L))),
         "no value for V2; not columns: W"),
    list(quote(hvSearch(d, numCategories = list(list(2)))),
         "'numCategories' as a list holds one setting per search, each a count or a count per column (numbers); element 1 is a list"),
    list(quote(hvSearch(d, numCategories = list(2L, "3"))), "element 2 is of class \"character\""),
    list(quote(hvSearch(d, refine = list(tol = 1e-3, tol = -5))),
         "'refine' gives tol more than once; give each entry once"),
    list(quote(hvOrderSearch(d, refine = list(maxIter = 5, maxIter = 5))),
         "'refine' gives maxIter more than once"),
    list(quote(hvSearch(d[0, ])), "'data' has no rows: one row per observation is needed"),
    list(quote(hvSearch(d[0, ], numCategories = 1:2)), "'data' has no rows"),
    list(quote(hvOrderSearch(as.data.frame(d)[0, ])), "'data' has no rows"),
    list(quote(logLik(miscounted, d)),
         "'network' is corrupted: slot \"numnodes\" says 7 nodes, but slots \"nodes\", \"parents\", \"categories\" hold 3 entries"),
    list(quote(predict(miscounted, d)), "'network' is corrupted: slot \"numnodes\" says 7 nodes"),
    list(quote(hvFit(miscounted, d)), "'network' is corrupted"),
    list(quote(hvSearch(data.frame(a = c(1e300, 0:20), b = 0:21), model = "poisson")),
         "'data' column a: the values are too large for the Poisson model in double precision (the log-likelihood's sums over the observations pass 3.4e+38, the largest figure the search reports); rescale them"),
    list(quote(hvSearch(data.frame(a = 0:21, b = c(1e300, 0:20)), numCategories = 1:2,
                        model = "poisson")), "'data' column b: the values are too large"))
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  # Warnings that say what is wrong, with a result.
  unseen <- d
  unseen[, "V2"] <- NA
  far <- d
  far[c(2, 4), "V1"] <- 1e300
  warned <- list(
    list(quote(hvSearch(d[1:3, ], numCategories = 2L, emIterations = 2L)),
         "'data' has 3 observations, fewer than two per category for the 2 categories",
         "hvSearchResult"),
    list(quote(hvSearch(d[1:5, ], numCategories = c(1L, 3L), emIterations = 2L)),
         "fewer than two per category for the 3 categories", "hvSearchResult"),
    list(quote(hvFit(net, unseen)),
         "hvFit: 'data' has no observed value for node V2, so its parameters are kept as the network gave them, not fitted",
         "hvNetwork"),
    list(quote(logLik(net, far)),
         "logLik: observations 2, 4 of 'data' have no finite log-likelihood under the network",
         "logLik"))
  for (case in warned) {
    said <- character(0)
    res <- withCallingHandlers(eval(case[[1]]), warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_true(is(res, case[[3]]), info = deparse(case[[1]]))
    expect_true(any(grepl(case[[2]], said, fixed = TRUE)), info = deparse(case[[1]]))
  }
  # What is allowed stays as it was: a column nobody uses, counts that are
  # whole numbers in doubles, the network's own parent sets, two rows per
  # category.
  expect_identical(logLik(net, unused), logLik(net, d))
  expect_identical(predict(net, unused)[, 1:3], predict(net, d))
  whole <- counts
  whole$a[3] <- 3
  mix <- function(x) 0.5 * dpois(x, 1) + 0.5 * dpois(x, 3)
  expect_equal(as.numeric(logLik(pois, whole)), sum(log(mix(whole$a) * mix(whole$b))),
               tolerance = 1e-12)
  for (set in list("V1", c("V1", "V2"), character(0)))
    expect_equal(sum(hvParentSetPosterior(net, "V3", set, obs)$posterior), 1, tolerance = 1e-12,
                 info = paste(set, collapse = ","))
  expect_s3_class(suppressWarnings(hvSearch(d[1:4, ], numCategories = 2L, emIterations = 2L)),
                  "hvSearchResult")
})

test_that("an EM step on values far out counts the families of log-space enumeration", {
  # Each value enters as its log-density ratios to its likeliest category,
  # whose own log-density is left apart: the arithmetic that survives
  # values near 1e150, where every category's log-density rounds alike.
  ratio <- function(x, beta, sigma2, r) (beta - beta[r]) * ((x - beta) + (x - beta[r])) / (2 * sigma2)
  rel_change <- function(a, b) max(abs(a - b) / pmax(1, abs(b)))
  far_expect <- function(s, x) {
    configs <- as.matrix(expand.grid(lapply(s$cats, seq_len)))
    nodes <- seq_along(s$cats)
    rows <- lapply(nodes, function(v) em_rows(configs, s$parents[[v]], s$cats))
    L <- matrix(Reduce(`+`, lapply(nodes, function(v)
      log(s$tables[[v]][cbind(rows[[v]], configs[, v])]))), nrow(x), nrow(configs), byrow = TRUE)
    apart <- numeric(nrow(x))
    for (j in seq_len(nrow(x))) for (v in nodes) if (!is.na(x[j, v])) {
      b <- s$betas[[v]]
      top <- which.max(ratio(x[j, v], b, s$sigmas[v], 1L))
      apart[j] <- apart[j] + dnorm(x[j, v], b[top], sqrt(s$sigmas[v]), log = TRUE)
      L[j, ] <- L[j, ] + ratio(x[j, v], b, s$sigmas[v], top)[configs[, v]]
    }
    top <- apply(L, 1, max)
    W <- exp(L - top)
    list(post = W / rowSums(W), configs = configs, rows = rows,
         loglik = sum(apart + top + log(rowSums(W))))
  }
  # Tables that make far evidence conflict, so that scaled products
  # underflow and rows are worked again in log space.
  net <- hv_fixture(parents = list(NULL, 1L),
                    probabilities = list(c(0.5, 0.5), list(c(0.1, 0.9), c(0.5, 0.5))),
                    betas = list(c(0, 5), c(0, 5)), sigmas = c(1, 1), nodes = c("a", "b"))
  cases <- list(
    "1e3" = cbind(a = c(-200, -20, -200, 3, NA, 1, 4), b = c(-200, -20, 1e3, 2, -300, 1, 4)),
    "1e50" = cbind(a = c(1e50, 2, -1e50, 3, NA), b = c(-2e50, 1, 1e50, 2, 1e50)),
    "1e150" = cbind(a = c(1e150, 2, -1e150, 3, NA), b = c(-1e150, 1, 2e150, 2, 1e150)),
    mixed = cbind(a = c(1e150, -20, 1e50, 3, NA, 1e3, 4), b = c(-1e150, -20, 1e3, 2, -300, 1, 4)))
  for (case in names(cases)) {
    x <- cases[[case]]
    s <- em_state(net)
    e <- far_expect(s, x)
    ref <- em_maximise(s, x, e, "Gaus")
    fit <- suppressWarnings(hvFit(net, x, maxIter = 1L))
    expect_lt(rel_change(hvFitInfo(fit)$trace[1], e$loglik), 1e-10, label = case)
    for (v in 1:2) {
      expect_lt(max(abs(unlist(fit@probabilities[[v]]) - as.vector(t(ref$tables[[v]])))), 1e-10,
                label = paste(case, v))
      expect_lt(rel_change(fit@betas[[v]], ref$betas[[v]]), 1e-10, label = paste(case, v))
    }
    expect_lt(rel_change(fit@sigmas, ref$sigmas), 1e-10, label = case)
  }
})

test_that("node log-likelihoods and predictions from parents count far observations", {
  # a -> b, Gaussian.  Plain R, in log-density ratios to each value's
  # likeliest category: the posterior of (a, b) given both values.
  ratio <- function(x, beta, sigma2, r) (beta - beta[r]) * ((x - beta) + (x - beta[r])) / (2 * sigma2)
  rel_change <- function(a, b) max(abs(a - b) / pmax(1, abs(b)))
  pa <- c(0.4, 0.6)
  pb <- rbind(c(0.2, 0.3, 0.5), c(0.6, 0.3, 0.1))      # b's table, a row per category of a
  ba <- c(0, 10)
  bb <- c(1, 5, 9)
  s2 <- c(1, 2)
  net <- hv_fixture(parents = list(NULL, 1L), probabilities = list(pa, list(pb[1, ], pb[2, ])),
                    betas = list(ba, bb), sigmas = s2, nodes = c("a", "b"))
  log_ratios <- function(x, beta, sigma2) {
    top <- 1L
    for (c in seq_along(beta)) if (ratio(x, beta, sigma2, top)[c] > 0) top <- c
    ratio(x, beta, sigma2, top)
  }
  family <- function(xa, xb) {                         # posterior over (a, b), a slowest
    L <- outer(log(pa) + log_ratios(xa, ba, s2[1]), rep(0, 3), `+`) + log(pb) +
      matrix(log_ratios(xb, bb, s2[2]), 2, 3, byrow = TRUE)
    W <- exp(L - max(L))
    W / sum(W)
  }
  node_ll <- function(x) {
    a <- b <- 0
    for (j in seq_len(nrow(x))) {
      Q <- family(x[j, 1], x[j, 2])
      a <- a + sum(rowSums(Q) * (log(pa) + dnorm(x[j, 1], ba, sqrt(s2[1]), log = TRUE)))
      b <- b + sum(Q * (log(pb) + matrix(dnorm(x[j, 2], bb, sqrt(s2[2]), log = TRUE), 2, 3,
                                          byrow = TRUE)))
    }
    c(a = a, b = b)
  }
  set.seed(5)
  x <- hvSimulate(net, 12)
  for (far in c(1e3, 1e50, 1e150)) {
    y <- x
    y[1, ] <- c(far, -far)
    y[2, ] <- c(-2 * far, 3)
    expect_lt(rel_change(hvNodeLoglik(net, y), node_ll(y)), 1e-10, label = format(far))
    # b from a's posterior alone: a's far value picks its category
    z <- y
    z[1:2, 2] <- NA
    post_a <- t(vapply(1:2, function(j) {
      w <- exp(log(pa) + log_ratios(y[j, 1], ba, s2[1]))
      w / sum(w)
    }, numeric(2)))
    expect_lt(rel_change(hvPredict(net, z)[1:2, 2], as.vector(post_a %*% pb %*% bb)), 1e-10,
              label = format(far))
  }
})

test_that("named counts go to their columns and collapsed category variances are fitted", {
  set.seed(8)
  x <- cbind(a = c(rnorm(25), rnorm(25, 6)), b = rnorm(50), c = 4)
  # By name in any order, as by position in the columns' order.
  for (counts in list(list(c(c = 2, a = 3, b = 2), c(3, 2, 2)),
                      list(list(c(b = 2, c = 2, a = 3), 2L), list(c(3, 2, 2), 2L)))) {
    set.seed(1)
    named <- suppressWarnings(hvSearch(x, counts[[1]], emIterations = 3L, refine = FALSE))
    set.seed(1)
    placed <- suppressWarnings(hvSearch(x, counts[[2]], emIterations = 3L, refine = FALSE))
    expect_equal(lapply(unclass(named), function(net) lengths(net@betas)),
                 lapply(unclass(placed), function(net) lengths(net@betas)))
    expect_equal(summary(named)$table$BIC, summary(placed)$table$BIC)
  }
  # Column c is constant: its category variances collapse.  Every network
  # is still fitted, its observed log-likelihood that of plain-R
  # enumeration, and a network is chosen.
  res <- suppressWarnings(hvSearch(x, 2L, variance = "category", emIterations = 5L))
  for (i in seq_along(res)) {
    expect_false(is.null(hvFitInfo(res[[i]])))
    expect_equal(summary(res)$table$observed[i],
                 em_expect(em_state(res[[i]]), x, "Vgaus")$loglik, tolerance = 1e-8)
  }
  expect_s4_class(hvBest(res), "hvNetwork")
  # The order search fits its candidates likewise, so it scores an order
  # where every network has a collapsed variance; its BIC is that of
  # plain-R enumeration.
  ores <- suppressWarnings(hvOrderSearch(x, numCategories = 2L, emIterations = 3L, maxRounds = 1L))
  best <- hvBest(ores)
  expect_equal(BIC(ores), -2 * em_expect(em_state(best), x, "Gaus")$loglik +
                 best@complexity * log(nrow(x)), tolerance = 1e-8)
})
