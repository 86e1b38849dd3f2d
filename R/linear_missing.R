# Missing values under linear means.  When a row misses the value of a
# column that a linear mean regresses on, the child's density depends on
# an unobserved continuous value.  Given the hidden categories, the
# Gaussian values of a row are jointly Gaussian (each is its mean's
# intercept plus slopes times its parents' values plus noise), so the
# missing ones integrate out in closed form: what is left is one Gaussian
# density of the observed values, and it depends on the categories of
# several nodes at once, the missing nodes and the linear children of
# each, joined along chains of missing values (a coupling).
#
# Each coupling becomes one extra node of the hidden network for the rows
# that have it: a child of the coupled nodes with one category per
# combination of their categories, its table the identity (it copies the
# combination), its evidence the log-density of the coupling's observed
# values under each combination; the coupled nodes' own Gaussian terms,
# which that density holds, leave their evidence.  The module's junction
# tree (hvEvidenceC) then gives the rows' exact log-likelihoods, every
# node's posterior and the family counts, and the extra node's posterior
# is the probability of each combination given the row, from which the
# conditional means (predict) and the M-step's expected moments follow.
# Rows are grouped by the couplings they have, one tree per group.  This
# costs one pass per group: clamping each combination in turn would cost
# one pass per combination and would need every row's family counts
# weighted by its combination's probability, which the pass does not take.
#
# A missing value that no observed value depends on through linear means
# (a leaf of the network's linear arcs, or a chain of them) integrates to
# 1 and is left out, as a missing value is anywhere else; predictions keep
# those too, for their conditional means.

# Node v's linear children: the nodes whose mean is linear in its value.
.hv_linear_children <- function(net) {
  p <- length(net@categories)
  kids <- rep(list(integer(0)), p)
  for (v in seq_len(p))
    for (u in .hv_linear_parents(net, v))
      kids[[u]] <- c(kids[[u]], v)
  kids
}

# The couplings of one pattern of missing values (`miss`, over the
# nodes): for each, the coupled nodes ("hidden", in node order) and those
# of them whose value is missing ("missing").  With `all`, every missing
# value in a linear family is kept; else those that integrate to 1 are
# left out.  A missing node alone, its regressors observed and no child
# regressing on it, integrates to 1 and is no coupling.
.hv_couplings_of <- function(kids, miss, all = FALSE) {
  gone <- logical(length(miss))
  if (!all)
    repeat {
      leaf <- miss & !gone & vapply(kids, function(k) all(gone[k]), NA)
      if (!any(leaf))
        break
      gone <- gone | leaf
    }
  comps <- list()
  for (m in which(miss & !gone)) {
    s <- c(m, kids[[m]][!gone[kids[[m]]]])
    hit <- vapply(comps, function(cm) any(s %in% cm), NA)
    comps <- c(comps[!hit], list(sort(unique(c(s, unlist(comps[hit]))))))
  }
  comps <- comps[lengths(comps) > 1L]
  lapply(comps, function(cm) list(hidden = cm, missing = cm[miss[cm]]))
}

# A coupling's name: its nodes and its missing ones.
.hv_coupling_key <- function(cm) {
  paste(paste(cm$hidden, collapse = ","), paste(cm$missing, collapse = ","), sep = "/")
}

# The rows of `x` that have couplings, grouped by them: a list of groups,
# each with its rows and its couplings; NULL when no row has one.
.hv_linear_gaps <- function(net, x, all = FALSE) {
  if (!anyNA(x) || !any(net@columns$mean %in% "linear"))
    return(NULL)
  kids <- .hv_linear_children(net)
  linked <- which(lengths(kids) > 0L)
  if (!length(linked))
    return(NULL)
  # only rows missing the value of a node some linear mean regresses on
  # can have a coupling
  hit <- which(rowSums(is.na(x[, linked, drop = FALSE])) > 0)
  if (!length(hit))
    return(NULL)
  miss <- is.na(x[hit, , drop = FALSE])
  key <- do.call(paste, c(lapply(seq_len(ncol(miss)), function(j) as.integer(miss[, j])),
                          sep = ""))
  first <- !duplicated(key)
  of_key <- lapply(which(first), function(i) .hv_couplings_of(kids, miss[i, ], all))
  sig <- vapply(of_key, function(cs) paste(vapply(cs, .hv_coupling_key, ""), collapse = ";"), "")
  row_sig <- sig[match(key, key[first])]
  groups <- lapply(unique(sig[nzchar(sig)]), function(s)
    list(rows = hit[row_sig == s], comps = of_key[[match(s, sig)]]))
  if (length(groups)) groups
}

# The coupling `cm` on the rows `x`: every combination of the coupled
# nodes' categories (one row each, the first node slowest), the
# log-density of the observed values under each (a column each), and the
# conditional mean (rows by missing nodes) and covariance of the missing
# values given the observed ones under each.
.hv_coupling_density <- function(net, x, cm) {
  C <- cm$hidden
  cats <- lengths(net@categories)
  configs <- .hv_combinations(cats[C])
  o <- which(!(C %in% cm$missing))
  m <- match(cm$missing, C)
  n <- nrow(x)
  out <- list(configs = configs, logdens = matrix(0, n, nrow(configs)), mean = list(), cov = list())
  for (j in seq_len(nrow(configs))) {
    g <- .hv_coupling_gaussian(net, x, C, configs[j, ])
    S <- g$cov
    if (length(o)) {
      R <- chol(S[o, o, drop = FALSE])
      z <- backsolve(R, t(x[, C[o], drop = FALSE] - g$mean[, o, drop = FALSE]), transpose = TRUE)
      out$logdens[, j] <- -0.5 * colSums(z^2) - sum(log(diag(R))) - length(o) / 2 * log(2 * pi)
      G <- backsolve(R, S[o, m, drop = FALSE], transpose = TRUE)
      out$mean[[j]] <- g$mean[, m, drop = FALSE] + crossprod(z, G)
      out$cov[[j]] <- S[m, m, drop = FALSE] - crossprod(G)
    } else {
      out$mean[[j]] <- g$mean[, m, drop = FALSE]
      out$cov[[j]] <- S[m, m, drop = FALSE]
    }
  }
  out
}

# The joint Gaussian of the values of the nodes C on the rows `x` given
# their categories `h`: per row the mean (a matrix, one column per node of
# C), and the covariance, the same for every row.  A parent outside C is
# observed and enters the means; within C, x = B x + c + e solves to
# x = (I - B)^-1 (c + e), B strictly triangular in a parents-first order.
.hv_coupling_gaussian <- function(net, x, C, h) {
  q <- length(C)
  B <- matrix(0, q, q)
  s2 <- numeric(q)
  base <- matrix(0, nrow(x), q)
  for (i in seq_len(q)) {
    par <- net@columnParameters[[C[i]]]
    k <- h[i]
    s2[i] <- rep_len(par$variance, length(par$mean))[k]
    base[, i] <- par$mean[k]
    pa <- .hv_linear_parents(net, C[i])
    for (t in seq_along(pa)) {
      at <- match(pa[t], C)
      if (is.na(at)) base[, i] <- base[, i] + par$slopes[k, t] * x[, pa[t]]
      else B[i, at] <- par$slopes[k, t]
    }
  }
  A <- solve(diag(q) - B)
  list(mean = base %*% t(A), cov = A %*% (s2 * t(A)))
}

# The categorical part of `net` with one extra node per coupling of
# `comps` (.hv_linear_gaps): a child of the coupled nodes copying their
# combination of categories.
.hv_with_couplings <- function(part, comps) {
  cats <- lengths(part@categories)
  K <- vapply(comps, function(cm) prod(cats[cm$hidden]), 0)
  hidden <- lapply(comps, function(cm) as.integer(cm$hidden))
  part@nodes <- c(part@nodes, sprintf(".coupling%d", length(cats) + seq_along(comps)))
  part@parents <- c(part@parents, hidden)
  part@categories <- c(part@categories, lapply(K, function(k) sprintf("c%d", seq_len(k))))
  part@probabilities <- c(part@probabilities, Map(function(k, cm)
    .hv_nest_table(as.vector(diag(k)), cats[cm], k), K, hidden))
  part@betas <- c(part@betas, lapply(K, function(k) rep(0, k)))
  part@sigmas <- c(part@sigmas, rep(1, length(K)))
  part@maxParents <- max(part@maxParents, lengths(hidden))
  part@maxCategories <- as.integer(max(part@maxCategories, K))
  part@numnodes <- length(part@nodes)
  part
}

# Stops when the tree of the network with the couplings `comps` is above
# the exact-inference budget, naming the columns they join.
.hv_coupling_budget <- function(net, ext, comps, who) {
  states <- .hv_exact_plan(ext, "Gaus")[3]
  if (is.na(states) || !(states > .hv_exact_budget()))
    return(invisible())
  names <- net@columns$name
  what <- vapply(comps, function(cm)
    sprintf("rows missing %s couple the hidden categories of %s (%s combinations)",
            paste(names[cm$missing], collapse = ", "), paste(names[cm$hidden], collapse = ", "),
            format(prod(lengths(net@categories)[cm$hidden]))), "")
  stop(sprintf("%s: %s: their junction tree holds %s cluster states, above the budget of %s set by options(halvik.exactBudget); raise the budget or complete some of %s",
               who, paste(what, collapse = "; "), format(states, digits = 3),
               format(.hv_exact_budget()),
               paste(names[sort(unique(unlist(lapply(comps, `[[`, "missing"))))], collapse = ", ")),
       call. = FALSE)
}

# Exact inference on the rows of `x`, some of which have the couplings
# `gaps` (.hv_linear_gaps): as .hv_general_pass, with "gaps" the groups,
# each coupling holding its density (.hv_coupling_density) and, with
# posteriors, "weights": the probability of each combination given the
# row (a column each).
.hv_coupled_pass <- function(net, x, gaps, posteriors, families, who) {
  part <- .hv_categorical_part(net)
  cats <- lengths(part@categories)
  N <- length(cats)
  n <- nrow(x)
  ev <- .hv_general_evidence(net, x)
  out <- list(loglik = numeric(n),
              posterior = if (posteriors) lapply(cats, function(K) matrix(0, n, K)),
              families = if (families) lapply(part@probabilities, function(p) 0 * unlist(p)))
  take <- function(r, rows) {
    out$loglik[rows] <<- r$loglik
    for (v in seq_len(N)) {
      if (posteriors) out$posterior[[v]][rows, ] <<- r$posterior[[v]]
      if (families) out$families[[v]] <<- out$families[[v]] + r$families[[v]]
    }
  }
  plain <- setdiff(seq_len(n), unlist(lapply(gaps, `[[`, "rows")))
  dens <- .hv_coupling_densities(net, x, gaps)
  if (length(plain))
    take(.Call(hvEvidenceC, part, lapply(ev, function(e) e[plain, , drop = FALSE]), posteriors,
               families), plain)
  for (g in seq_along(gaps)) {
    rows <- gaps[[g]]$rows
    comps <- gaps[[g]]$comps
    ext <- .hv_with_couplings(part, comps)
    .hv_coupling_budget(net, ext, comps, who)
    evg <- lapply(ev, function(e) e[rows, , drop = FALSE])
    for (i in seq_along(comps)) {
      d <- dens[[g]][[i]]
      # the coupled nodes' Gaussian terms are in the coupling's density
      for (v in comps[[i]]$hidden)
        evg[[v]][] <- 0
      evg[[N + i]] <- d$logdens
      comps[[i]] <- c(comps[[i]], d)
    }
    r <- .Call(hvEvidenceC, ext, evg, TRUE, families)
    take(r, rows)
    for (i in seq_along(comps))
      comps[[i]]$weights <- r$posterior[[N + i]]
    gaps[[g]]$comps <- comps
  }
  out$gaps <- gaps
  out
}

# The densities (.hv_coupling_density) of the couplings of every group of
# `gaps` on its rows, as a list per group of a list per coupling: each
# coupling computed once on all the rows that have it.
.hv_coupling_densities <- function(net, x, gaps) {
  keys <- lapply(gaps, function(g) vapply(g$comps, .hv_coupling_key, ""))
  out <- lapply(keys, function(k) vector("list", length(k)))
  for (key in unique(unlist(keys))) {
    at <- lapply(keys, function(k) match(key, k))
    has <- which(!is.na(unlist(at)))
    rows <- unlist(lapply(gaps[has], `[[`, "rows"))
    cm <- gaps[[has[1]]]$comps[[at[[has[1]]]]]
    d <- .hv_coupling_density(net, x[rows, , drop = FALSE], cm)
    end <- 0L
    for (g in has) {
      mine <- end + seq_along(gaps[[g]]$rows)
      end <- end + length(mine)
      out[[g]][[at[[g]]]] <- list(configs = d$configs,
                                  logdens = d$logdens[mine, , drop = FALSE],
                                  mean = lapply(d$mean, function(mu) mu[mine, , drop = FALSE]),
                                  cov = d$cov)
    }
  }
  out
}

# `x` with every missing value of a coupling replaced by its conditional
# mean given the row's observed values; other values as they were.
.hv_coupled_means <- function(x, gaps) {
  for (g in gaps)
    for (cm in g$comps) {
      value <- Reduce(`+`, lapply(seq_len(nrow(cm$configs)), function(j)
        cm$weights[, j] * cm$mean[[j]]))
      x[g$rows, cm$missing] <- value
    }
  x
}

# What the M-step of each Gaussian node needs from the rows of the
# couplings it is in: per node (NULL when none) a list per category k of
# the sum over those rows of P(h_v = k | row) E[z z' | row, h_v = k], with
# z = (1, the values its mean regresses on, its own value); its first
# entry is the rows' weight.
.hv_coupled_moments <- function(net, x, gaps) {
  cats <- lengths(net@categories)
  out <- vector("list", length(cats))
  for (g in gaps)
    for (cm in g$comps) {
      xr <- x[g$rows, , drop = FALSE]
      for (i in seq_along(cm$hidden)) {
        v <- cm$hidden[i]
        z <- c(.hv_linear_parents(net, v), v)
        at <- match(z, cm$missing)
        gap <- which(!is.na(at))
        if (is.null(out[[v]]))
          out[[v]] <- rep(list(matrix(0, length(z) + 1L, length(z) + 1L)), cats[v])
        # the observed columns are the same under every combination
        M <- cbind(1, xr[, z, drop = FALSE])
        for (j in seq_len(nrow(cm$configs))) {
          k <- cm$configs[j, i]
          w <- cm$weights[, j]
          M[, 1L + gap] <- cm$mean[[j]][, at[gap]]
          V <- matrix(0, ncol(M), ncol(M))
          V[1L + gap, 1L + gap] <- cm$cov[[j]][at[gap], at[gap]]
          out[[v]][[k]] <- out[[v]][[k]] + crossprod(M, M * w) + sum(w) * V
        }
      }
    }
  out
}
