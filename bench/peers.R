# Where the linear-mean and per-column-model networks stand against their
# peers, measured by someone who did not build them.  Run from the package
# root:
#   Rscript bench/peers.R [parts=1,2,3] [folds=5] [sets=iris,quakes,crabs,faithful] [n=5000]
# Each part prints a table; every call is guarded, so a failure prints its
# message in the table in place of the figure.
#  1. k-fold cross-validation (folds from set.seed(1)), mean held-out
#     log-likelihood per row, on iris[, 1:4], quakes, MASS::crabs[, 4:8] and
#     faithful: hvSearch(mean = "linear", numCategories = 1:4) and
#     hvSearch(mean = "category", numCategories = 1:4) against mclust's
#     default Mclust (held-out log-density from the fitted parameters) and
#     bnlearn's hc + bn.fit.  Targets: linear >= Mclust on iris, quakes and
#     crabs; linear no more than 0.02 below mean = "category" on faithful.
#  2. 5000 rows drawn from a linear Gaussian network of 7 nodes and 7 arcs:
#     hvOrderSearch(mean = "linear", numCategories = 1:3).  Targets: one
#     category chosen; skeleton F1 >= 0.9; its BIC equal to that of a per-node
#     lm() fit of the structure it chose (maximum-likelihood variance) to
#     1e-6.  bnlearn hc's BIC on the same data is printed beside it.
#  3. Mixed columns: hvSearch(quakes, model = c(stations = "poisson")) and
#     hvSearch(iris) (Species categorical without being told) through
#     search, print, plot, predict and simulate; then iris in k-fold
#     cross-validation with Species masked in the held-out rows: the share
#     of rows whose Species predict(type = "response") recovers, with the
#     default count and with numCategories = 1:4.  Target:
#     at least 95%.
suppressPackageStartupMessages({
  library(halvik)
  library(mclust)
  library(bnlearn)
})
source("bench/common.R")
options(width = 250)
parts <- as.integer(strsplit(arg("parts", "1,2,3"), ",")[[1]])
K <- as.integer(arg("folds", "5"))
sets <- strsplit(arg("sets", "iris,quakes,crabs,faithful"), ",")[[1]]
n_net <- as.integer(arg("n", "5000"))

cat("uptime at start:", system("uptime", intern = TRUE), "\n")

quiet <- function(expr) suppressWarnings(suppressMessages(expr))
# The value of `expr`, or the error's message as a string.
guard <- function(expr) tryCatch(expr, error = function(e) paste("ERROR:", conditionMessage(e)))
elapsed <- function(t0) proc.time()[["elapsed"]] - t0
fmt <- function(x, digits = 3) if (is.character(x)) x else formatC(x, format = "f", digits = digits)

folds_of <- function(n) {
  set.seed(1)
  sample(rep_len(seq_len(K), n))
}

# ---- 1. cross-validated held-out log-likelihood --------------------------
numeric_set <- function(name) {
  d <- switch(name, iris = iris[, 1:4], quakes = quakes, crabs = MASS::crabs[, 4:8],
              faithful = faithful)
  as.data.frame(lapply(d, as.double))
}

# Mean held-out log-likelihood per row of `fit_score(train, test)`, which
# returns the per-row log-likelihoods of the test rows.
cv_mean <- function(d, fit_score) {
  fold <- folds_of(nrow(d))
  ll <- numeric(nrow(d))
  for (f in seq_len(K)) {
    test <- fold == f
    ll[test] <- fit_score(d[!test, , drop = FALSE], d[test, , drop = FALSE])
  }
  mean(ll)
}

halvik_score <- function(mean) function(train, test) {
  set.seed(1)
  r <- quiet(hvSearch(train, mean = mean, numCategories = 1:4, progress = FALSE))
  logLik(hvBest(r), test, perObservation = TRUE)
}
mclust_score <- function(train, test) {
  m <- Mclust(train, verbose = FALSE)
  dens(data = test, modelName = m$modelName, parameters = m$parameters, logarithm = TRUE)
}
bnlearn_score <- function(train, test) {
  fit <- bn.fit(hc(train), train)
  logLik(fit, test, by.sample = TRUE)
}

if (1L %in% parts) {
  cat(sprintf("\n1. %d-fold cross-validation: mean held-out log-likelihood per row\n", K))
  methods <- list(linear = halvik_score("linear"), category = halvik_score("category"),
                  Mclust = mclust_score, hc_bn.fit = bnlearn_score)
  rows <- lapply(sets, function(s) {
    d <- numeric_set(s)
    secs <- numeric(0)
    v <- lapply(names(methods), function(m) {
      t0 <- proc.time()[["elapsed"]]
      out <- guard(cv_mean(d, methods[[m]]))
      secs[[m]] <<- elapsed(t0)
      out
    })
    names(v) <- names(methods)
    num <- function(x) if (is.numeric(x)) x else NA_real_
    target <- if (s == "faithful") num(v$linear) >= num(v$category) - 0.02 else
      num(v$linear) >= num(v$Mclust)
    data.frame(set = s, n = nrow(d), linear = fmt(v$linear), category = fmt(v$category),
               Mclust = fmt(v$Mclust), hc_bn.fit = fmt(v$hc_bn.fit),
               linear_minus_Mclust = fmt(num(v$linear) - num(v$Mclust)),
               linear_minus_category = fmt(num(v$linear) - num(v$category)),
               target = if (s == "faithful") "linear >= category - 0.02" else "linear >= Mclust",
               met = if (is.na(target)) "n/a" else if (target) "yes" else "NO",
               seconds = paste(sprintf("%s %.0f", names(secs), secs), collapse = ", "),
               stringsAsFactors = FALSE)
  })
  cat("(seconds: each method's", K, "fits and scores)\n")
  print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
}

# ---- 2. a linear Gaussian network -----------------------------------------
# 7 nodes, 7 arcs (a diamond, a chain off it and a collider), coefficients
# drawn once; each node has unit noise.
if (2L %in% parts) {
  arcs <- rbind(c(1, 3), c(2, 3), c(3, 4), c(3, 5), c(4, 6), c(5, 6), c(6, 7))
  set.seed(20270101)
  coefs <- runif(nrow(arcs), 0.6, 1.2) * sample(c(-1, 1), nrow(arcs), replace = TRUE)
  x <- matrix(0, n_net, 7, dimnames = list(NULL, paste0("V", 1:7)))
  for (v in 1:7) {
    into <- which(arcs[, 2] == v)
    x[, v] <- rnorm(n_net, sd = 1) +
      if (length(into)) x[, arcs[into, 1], drop = FALSE] %*% coefs[into] else 0
  }
  d <- as.data.frame(x)
  edge <- function(a, b) paste(pmin(a, b), pmax(a, b))
  truth <- edge(arcs[, 1], arcs[, 2])
  f1_of <- function(found) {
    tp <- length(intersect(found, truth))
    c(f1 = 2 * tp / (length(found) + length(truth)), tp = tp, found = length(found))
  }
  # BIC of a structure given as parent index vectors, by lm() per node with
  # the maximum-likelihood variance: intercept, slopes and variance counted.
  lm_bic <- function(parents) {
    per <- vapply(1:7, function(v) {
      pa <- names(d)[parents[[v]]]
      f <- lm(reformulate(if (length(pa)) pa else "1", names(d)[v]), d)
      r <- residuals(f)
      c(sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE)), length(pa) + 2)
    }, numeric(2))
    -2 * sum(per[1, ]) + sum(per[2, ]) * log(n_net)
  }

  cat(sprintf("\n2. Linear Gaussian network, 7 nodes, 7 arcs, %d rows\n", n_net))
  t0 <- proc.time()[["elapsed"]]
  res <- guard(quiet(hvOrderSearch(d, mean = "linear", numCategories = 1:3, progress = FALSE)))
  secs <- elapsed(t0)
  if (is.character(res)) {
    cat("hvOrderSearch:", res, "\n")
  } else {
    best <- hvBest(res)
    pa <- lapply(best@parents, as.integer)
    counts <- unique(lengths(best@categories))
    found <- unlist(Map(function(p, v) if (length(p)) edge(p, v), pa, 1:7))
    fs <- f1_of(found)
    hv_bic <- guard(BIC(logLik(best, d)))
    ref_bic <- lm_bic(pa)
    hc_fit <- hc(d)
    hc_bic <- -2 * score(hc_fit, d, type = "bic-g")
    hc_found <- edge(match(arcs(hc_fit)[, 1], names(d)), match(arcs(hc_fit)[, 2], names(d)))
    hc_fs <- f1_of(hc_found)
    diff <- if (is.numeric(hv_bic)) abs(hv_bic - ref_bic) else NA_real_
    by_count <- guard({
      s <- as.data.frame(summary(res))
      low <- tapply(s$BIC, s$categories, min)
      paste(sprintf("%s: %.1f", names(low), low), collapse = "; ")
    })
    tab <- data.frame(
      figure = c("chosen category count", "skeleton F1", "arcs found / true / right",
                 "BIC (logLik of chosen network)", "BIC, per-node lm() of its structure",
                 "|difference|", "lowest BIC in the result, by count", "bnlearn hc BIC", "bnlearn hc skeleton F1", "seconds"),
      value = c(paste(counts, collapse = ","), fmt(fs[["f1"]]),
                sprintf("%d / %d / %d", fs[["found"]], length(truth), fs[["tp"]]),
                fmt(hv_bic, 6), fmt(ref_bic, 6), format(diff, digits = 3), by_count,
                fmt(hc_bic, 6), fmt(hc_fs[["f1"]]), round(secs)),
      target = c("1", ">= 0.9", "", "", "", "<= 1e-6", "", "", "", ""),
      met = c(if (identical(counts, 1L)) "yes" else "NO",
              if (fs[["f1"]] >= 0.9) "yes" else "NO", "", "", "",
              if (!is.na(diff) && diff <= 1e-6) "yes" else "NO", "", "", "", ""),
      stringsAsFactors = FALSE)
    print(tab, row.names = FALSE, right = FALSE)
  }
}

# ---- 3. mixed columns ------------------------------------------------------
if (3L %in% parts) {
  cat("\n3. Mixed columns through the paths\n")
  pdf(NULL)
  through <- function(label, make, data) {
    set.seed(1)
    t0 <- proc.time()[["elapsed"]]
    r <- guard(quiet(make()))
    search_secs <- elapsed(t0)
    ok <- function(expr) {
      out <- guard({
        force(expr)
        "ok"
      })
      if (identical(out, "ok")) "ok" else out
    }
    if (is.character(r))
      return(data.frame(call = label, step = "search", result = r, stringsAsFactors = FALSE))
    masked <- data[1:10, ]
    masked[1:5, ncol(masked)] <- NA
    cols <- hvBest(r)@columns
    steps <- list(
      search = sprintf("ok (%.0f s)", search_secs),
      models = if (is.data.frame(cols)) paste(cols$name, cols$model, sep = ": ", collapse = ", ")
               else "no column description",
      counts = paste(lengths(hvBest(r)@categories), collapse = ","),
      print = ok(capture.output(print(r), hvBest(r))),
      plot = ok(plot(hvBest(r))),
      predict = ok(quiet(predict(hvBest(r), masked))),
      simulate = ok(quiet(simulate(hvBest(r), nsim = 20, seed = 1))),
      classes = guard({
        kinds <- function(d) paste(vapply(d, function(v) class(v)[1], ""), collapse = ",")
        p <- quiet(predict(hvBest(r), masked))
        s <- quiet(simulate(hvBest(r), nsim = 5, seed = 1))
        sprintf("data %s; predict %s; simulate %s", kinds(data), kinds(p), kinds(s))
      }))
    data.frame(call = label, step = names(steps), result = unlist(steps),
               stringsAsFactors = FALSE)
  }
  tab <- rbind(
    through("hvSearch(quakes, model = c(stations = \"poisson\"))",
            function() hvSearch(quakes, model = c(stations = "poisson"), progress = FALSE),
            quakes),
    through("hvSearch(iris)", function() hvSearch(iris, progress = FALSE), iris))
  print(tab, row.names = FALSE, right = FALSE)
  dev.off()

  # With the search's default count (2) and with the counts 1:4 chosen by BIC.
  species_cv <- function(label, ...) {
    fold <- folds_of(nrow(iris))
    hit <- rep(NA, nrow(iris))
    t0 <- proc.time()[["elapsed"]]
    err <- guard(for (f in seq_len(K)) {
      test <- fold == f
      set.seed(1)
      r <- quiet(hvSearch(iris[!test, ], progress = FALSE, ...))
      masked <- iris[test, ]
      masked$Species[] <- NA
      p <- predict(hvBest(r), masked, type = "response")
      hit[test] <- as.character(p$Species) == as.character(iris$Species[test])
    })
    share <- if (all(!is.na(hit))) 100 * mean(hit) else NA_real_
    data.frame(search = label, recovered = sprintf("%d of %d", sum(hit, na.rm = TRUE), nrow(iris)),
               percent = if (is.na(share)) "incomplete" else sprintf("%.1f", share),
               target = ">= 95", met = if (is.character(err)) err else if (share >= 95) "yes" else "NO",
               seconds = round(elapsed(t0)), stringsAsFactors = FALSE)
  }
  cat(sprintf("\niris, %d-fold, Species masked in the held-out rows, predict(type = \"response\")\n", K))
  print(rbind(species_cv("hvSearch(iris)"),
              species_cv("hvSearch(iris, numCategories = 1:4)", numCategories = 1:4)),
        row.names = FALSE, right = FALSE)
}

cat("\nuptime at end:", system("uptime", intern = TRUE), "\n")
