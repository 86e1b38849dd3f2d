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
# Clamping each combination in turn instead would cost one pass per
# combination and would need every row's family counts weighted by its
# combination's probability, which the pass does not take.
#
# Rows are grouped by the couplings they have, and groups share trees
# (plans): a coupling's extra node also serves every coupling whose nodes
# it holds (its evidence then depends on those nodes only), and on a row
# without a coupling of the plan the extra node's evidence is 0, so that
# it sums out.  A small group joins a larger group's plan when that plan
# covers its couplings and the plan's extra work on its rows is below the
# cost of a pass of its own; many patterns of missing values thus cost a
# few passes.  Each coupling's density, conditional means and moments are
# computed once, on all the rows that have it.  The plans depend on the
# structure and the rows only, so EM plans once.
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

# The couplings of the patterns of missing values `miss` (a logical
# matrix, a row per pattern, a column per node), all patterns at once:
# per coupling its pattern, the coupled nodes ("hidden", in node order)
# and those of them whose value is missing ("missing"), and its name.
# With `all`, every missing value in a linear family is kept; else those
# that integrate to 1 are left out, the leaves of the linear arcs among
# the missing values, and then the leaves of what is left.  A coupling
# joins each missing node left and its children left, along chains of
# missing values; a missing node alone, its regressors observed and no
# child regressing on it, integrates to 1 and is no coupling.
.hv_couplings_of <- function(kids, miss, all = FALSE) {
  p <- ncol(miss)
  from <- rep(seq_len(p), lengths(kids))
  to <- unlist(kids)
  tail_of <- outer(from, seq_len(p), `==`) + 0
  gone <- miss & FALSE
  if (!all)
    repeat {
      left <- (!gone[, to, drop = FALSE]) %*% tail_of
      leaf <- miss & !gone & left == 0
      if (!any(leaf))
        break
      gone <- gone | leaf
    }
  # an arc u -> v joins u and v when u is missing and both are left
  on <- (miss & !gone)[, from, drop = FALSE] & !gone[, to, drop = FALSE]
  label <- matrix(Inf, nrow(miss), p)
  joined <- (on %*% tail_of + on %*% (outer(to, seq_len(p), `==`) + 0)) > 0
  label[joined] <- col(label)[joined]
  # each joined node takes the least node number of its coupling
  repeat {
    was <- label
    for (e in which(colSums(on) > 0)) {
      low <- ifelse(on[, e], pmin(label[, from[e]], label[, to[e]]), Inf)
      label[, from[e]] <- pmin(label[, from[e]], low)
      label[, to[e]] <- pmin(label[, to[e]], low)
    }
    if (identical(was, label))
      break
  }
  at <- which(is.finite(label), arr.ind = TRUE)
  at <- at[order(at[, 1L], label[at], at[, 2L]), , drop = FALSE]
  comp <- paste(at[, 1L], label[at])
  hidden <- unname(split(at[, 2L], factor(comp, unique(comp))))
  pattern <- at[!duplicated(comp), 1L]
  missing <- Map(function(h, r) h[miss[r, h]], hidden, pattern)
  key <- paste(vapply(hidden, paste, "", collapse = ","), vapply(missing, paste, "", collapse = ","),
               sep = "/")
  list(pattern = pattern, hidden = hidden, missing = missing, key = key)
}

# The rows of `x` that have couplings, and how they are passed: NULL when
# no row has one, else a list of "couplings" (each: its nodes, its missing
# ones and the rows that have it) and "plans" (.hv_coupling_plans).
.hv_linear_gaps <- function(net, x, all = FALSE) {
  if (!anyNA(x) || !any(net@columns$mean %in% "linear"))
    return(NULL)
  kids <- .hv_linear_children(net)
  linked <- which(lengths(kids) > 0L)
  if (!length(linked))
    return(NULL)
  # only rows missing the value of a node some linear mean regresses on
  # can have a coupling, and only the nodes of linear families matter
  hit <- which(rowSums(is.na(x[, linked, drop = FALSE])) > 0)
  if (!length(hit))
    return(NULL)
  miss <- is.na(x[hit, , drop = FALSE])
  pattern <- .hv_row_patterns(miss[, sort(unique(c(linked, unlist(kids)))), drop = FALSE])
  found <- .hv_couplings_of(kids, miss[match(seq_len(max(pattern)), pattern), , drop = FALSE], all)
  if (!length(found$key))
    return(NULL)
  known <- unique(found$key)
  first <- match(known, found$key)
  couplings <- Map(function(h, m) list(hidden = h, missing = m), found$hidden[first],
                   found$missing[first])
  # the patterns of the same couplings are one group
  ids <- split(match(found$key, known), found$pattern)
  sig <- vapply(ids, paste, "", collapse = ",")
  row_sig <- sig[match(pattern, as.integer(names(ids)))]
  by <- split(hit, factor(row_sig, levels = unique(sig)))
  groups <- unname(Map(function(rows, s) list(rows = rows, comps = ids[[match(s, sig)]]), by,
                       names(by)))
  of <- split(unlist(lapply(groups, function(g) rep(g$rows, times = length(g$comps)))),
              factor(unlist(lapply(groups, function(g) rep(g$comps, each = length(g$rows)))),
                     seq_along(couplings)))
  for (ci in seq_along(couplings))
    couplings[[ci]]$rows <- sort(of[[ci]])
  list(couplings = couplings, plans = .hv_coupling_plans(.hv_categorical_part(net), couplings, groups))
}

# A number per row of the logical matrix `miss`, the same for equal rows
# (1, 2, ... in order of first appearance).
.hv_row_patterns <- function(miss) {
  chunks <- split(seq_len(ncol(miss)), (seq_len(ncol(miss)) - 1L) %/% 30L)
  codes <- lapply(chunks, function(j) drop(miss[, j, drop = FALSE] %*% 2^(seq_along(j) - 1L)))
  key <- if (length(codes) == 1L) codes[[1L]] else do.call(paste, unname(codes))
  match(key, unique(key))
}

# What one pass costs beside its rows, in cluster states times rows.
.hv_plan_overhead <- 2e4

# The passes of the rows of `groups` (each: its rows and its couplings, as
# numbers into `couplings`) in the categorical part `part`: a list of
# plans, each with its network ("ext", tables to be set), its cluster
# states, its extra nodes (numbers into `couplings`), its rows and what it
# serves (.hv_plan_serving).  Groups are merged, largest first, while
# that saves work by an estimate of each tree's states (the network's
# plus, per coupling, the square of its combinations, the cluster of its
# extra node); a merged plan above the exact-inference budget is split
# back into its groups, so that a group is refused only for its own tree.
# Planning stops at the first group refused (attribute "partial"), since
# the rows cannot be passed then.
.hv_coupling_plans <- function(part, couplings, groups) {
  cats <- lengths(part@categories)
  base <- .hv_exact_plan(part, "Gaus")[3]
  weight <- vapply(couplings, function(cm) prod(cats[cm$hidden])^2, 0)
  size <- vapply(groups, function(g) length(g$rows), 0)
  member <- matrix(FALSE, length(groups), length(couplings))
  member[cbind(rep(seq_along(groups), lengths(lapply(groups, `[[`, "comps"))),
               unlist(lapply(groups, `[[`, "comps")))] <- TRUE
  own <- base + drop(member %*% weight)
  # per plan: its couplings, its rows' count, its estimate, its groups
  has <- matrix(FALSE, 0L, length(couplings))
  rows <- est <- numeric(0)
  of <- list()
  for (g in order(-size)) {
    if (nrow(has)) {
      union <- has | rep(member[g, ], each = nrow(has))
      joint <- base + drop(union %*% weight)
      gain <- (rows + size[g]) * joint - rows * est - size[g] * own[g] - .hv_plan_overhead
      a <- which.min(gain)
      if (gain[a] < 0) {
        has[a, ] <- union[a, ]
        rows[a] <- rows[a] + size[g]
        est[a] <- joint[a]
        of[[a]] <- c(of[[a]], g)
        next
      }
    }
    has <- rbind(has, member[g, ])
    rows <- c(rows, size[g])
    est <- c(est, own[g])
    of <- c(of, list(g))
  }
  budget <- .hv_exact_budget()
  # inside[i, j]: every node of coupling i is one of coupling j's
  nodes <- matrix(0, length(couplings), length(cats))
  nodes[cbind(rep(seq_along(couplings), lengths(lapply(couplings, `[[`, "hidden"))),
              unlist(lapply(couplings, `[[`, "hidden")))] <- 1
  inside <- tcrossprod(nodes, 1 - nodes) == 0
  plans <- list()
  over <- function(P) !is.na(P$states) && P$states > budget
  for (gs in of) {
    P <- .hv_plan_of(part, couplings, groups[gs], inside)
    if (length(gs) > 1L && over(P))
      plans <- c(plans, lapply(gs, function(g) .hv_plan_of(part, couplings, groups[g], inside)))
    else
      plans <- c(plans, list(P))
    # a group refused for its own tree refuses the rows: the rest need
    # not be planned
    if (any(vapply(plans, over, NA)))
      break
  }
  plans <- lapply(plans, .hv_plan_serving, couplings = couplings, cats = cats)
  attr(plans, "partial") <- length(plans) && over(plans[[length(plans)]])
  plans
}

# The plan of the rows of `groups`: its extra nodes are their couplings
# that no other of them holds (`inside`, .hv_coupling_plans), each
# coupling served by the first that holds it.
.hv_plan_of <- function(part, couplings, groups, inside) {
  all <- sort(unique(unlist(lapply(groups, `[[`, "comps"))))
  sub <- inside[all, all, drop = FALSE]
  # of couplings of the same nodes, the first stands for the others
  held <- rowSums(sub & !(t(sub) & upper.tri(sub))) > 1
  extras <- all[!held]
  first <- max.col(inside[all, extras, drop = FALSE] + 0, ties.method = "first")
  groups <- lapply(groups, function(g) {
    g$cover <- first[match(g$comps, all)]
    g
  })
  # the cluster of an extra node's family holds the square of its
  # combinations, so a plan with one above the budget is refused (its
  # "ext" NULL, "states" that bound) before its tables are made
  cats <- lengths(part@categories)
  least <- max(vapply(couplings[extras], function(cm) prod(cats[cm$hidden])^2, 0))
  if (least > .hv_exact_budget())
    return(list(ext = NULL, states = least, extras = extras, groups = groups))
  ext <- .hv_with_couplings(part, couplings[extras])
  list(ext = ext, states = .hv_exact_plan(ext, "Gaus")[3], extras = extras, groups = groups)
}

# Plan `P` with its rows and, per coupling it serves, "serve": the
# coupling, the extra node serving it, where its rows are among the
# plan's ("at") and among the coupling's ("sub"), and, when the extra node
# holds more nodes, "fold": which of the coupling's combinations each of
# the extra node's is (a 0/1 matrix, a row per the extra node's).
.hv_plan_serving <- function(P, couplings, cats) {
  rows <- unlist(lapply(P$groups, `[[`, "rows"))
  P$rows <- rows
  if (is.null(P$ext))
    return(P)
  start <- cumsum(c(0L, vapply(P$groups, function(g) length(g$rows), 0L)))
  # one entry per row and coupling of its group: where, which, served by
  at <- unlist(Map(function(g, s0) rep(s0 + seq_along(g$rows), times = length(g$comps)), P$groups,
                   start[-length(start)]))
  ci <- unlist(lapply(P$groups, function(g) rep(g$comps, each = length(g$rows))))
  e <- unlist(lapply(P$groups, function(g) rep(g$cover, each = length(g$rows))))
  pair <- paste(ci, e)
  P$serve <- lapply(split(seq_along(at), factor(pair, unique(pair))), function(i) {
    c1 <- ci[i[1L]]
    e1 <- e[i[1L]]
    own <- couplings[[c1]]$hidden
    wide <- couplings[[P$extras[e1]]]$hidden
    fold <- if (!identical(own, wide)) {
      combos <- .hv_combinations(cats[wide])[, match(own, wide), drop = FALSE]
      stride <- rev(cumprod(c(1, rev(cats[own])[-length(own)])))
      code <- 1 + drop((combos - 1) %*% stride)
      outer(code, seq_len(prod(cats[own])), `==`) + 0
    }
    list(coupling = c1, extra = e1, at = at[i], sub = match(rows[at[i]], couplings[[c1]]$rows),
         fold = fold)
  })
  names(P$serve) <- NULL
  P$groups <- NULL
  P
}

# The coupling `cm` on the rows `x`: every combination of the coupled
# nodes' categories (one row each, the first node slowest), the
# log-density of the observed values under each (a column each), and the
# conditional mean (rows by missing nodes) and covariance of the missing
# values given the observed ones under each.  Under each combination the
# means, the observed values' whitened residuals and the conditional
# means are linear in the same row vector y (the observed values, then
# each node's mean part from outside the coupling under each of its
# categories), so each is one product with y for all combinations.
.hv_coupling_density <- function(net, x, cm) {
  C <- cm$hidden
  configs <- .hv_combinations(lengths(net@categories)[C])
  J <- nrow(configs)
  o <- which(!(C %in% cm$missing))
  m <- match(cm$missing, C)
  terms <- lapply(C, .hv_coupling_terms, net = net, x = x, C = C)
  y <- cbind(x[, C[o], drop = FALSE], do.call(cbind, lapply(terms, `[[`, "base")))
  # where node i's column of category k is in y
  offset <- length(o) + cumsum(c(0L, vapply(terms, function(t) ncol(t$base), 0L)))
  W <- matrix(0, ncol(y), J * length(o))
  Mm <- matrix(0, ncol(y), J * length(m))
  cov <- vector("list", J)
  lognorm <- numeric(J)
  for (j in seq_len(J)) {
    g <- .hv_coupling_gaussian(terms, configs[j, ])
    S <- g$cov
    # the map from y to the means of the coupled values
    Mu <- matrix(0, ncol(y), length(C))
    Mu[offset[seq_along(C)] + configs[j, ], ] <- t(g$A)
    Mmj <- Mu[, m, drop = FALSE]
    if (length(o)) {
      R <- chol(S[o, o, drop = FALSE])
      Rinv <- backsolve(R, diag(length(o)))
      Wj <- (rbind(diag(length(o)), matrix(0, ncol(y) - length(o), length(o))) -
               Mu[, o, drop = FALSE]) %*% Rinv
      W[, (j - 1L) * length(o) + seq_along(o)] <- Wj
      G <- backsolve(R, S[o, m, drop = FALSE], transpose = TRUE)
      Mmj <- Mmj + Wj %*% G
      cov[[j]] <- S[m, m, drop = FALSE] - crossprod(G)
      lognorm[j] <- -sum(log(diag(R))) - length(o) / 2 * log(2 * pi)
    } else {
      cov[[j]] <- S[m, m, drop = FALSE]
    }
    Mm[, (j - 1L) * length(m) + seq_along(m)] <- Mmj
  }
  logdens <- matrix(lognorm, nrow(x), J, byrow = TRUE)
  if (length(o)) {
    z2 <- (y %*% W)^2
    logdens <- logdens - 0.5 * z2 %*% (outer(rep(seq_len(J), each = length(o)), seq_len(J), `==`) + 0)
  }
  cmean <- y %*% Mm
  list(configs = configs, logdens = logdens,
       mean = lapply(seq_len(J), function(j) cmean[, (j - 1L) * length(m) + seq_along(m), drop = FALSE]),
       cov = cov)
}

# What node v of the coupled nodes C contributes to their joint Gaussian
# on the rows `x`, per category k: its mean's part from its parents
# outside C, which are observed (column k of "base"), its slopes on its
# parents inside C ("inside": their places in C) and its variance.
.hv_coupling_terms <- function(v, net, x, C) {
  par <- net@columnParameters[[v]]
  K <- length(par$mean)
  pa <- .hv_linear_parents(net, v)
  at <- match(pa, C)
  out <- is.na(at)
  base <- matrix(par$mean, nrow(x), K, byrow = TRUE)
  if (any(out))
    base <- base + x[, pa[out], drop = FALSE] %*% t(par$slopes[, out, drop = FALSE])
  list(base = base, inside = at[!out], slopes = par$slopes[, !out, drop = FALSE],
       variance = rep_len(par$variance, K))
}

# The joint Gaussian of the values of the coupled nodes given their
# categories `h`, from their `terms` (.hv_coupling_terms): "A", which
# maps the nodes' own mean parts (each from outside the coupling) to
# their means, and their covariance.  Within the coupling,
# x = B x + c + e solves to x = A (c + e) with A = (I - B)^-1, B strictly
# triangular in a parents-first order.
.hv_coupling_gaussian <- function(terms, h) {
  q <- length(terms)
  B <- matrix(0, q, q)
  s2 <- numeric(q)
  for (i in seq_len(q)) {
    t <- terms[[i]]
    s2[i] <- t$variance[h[i]]
    B[i, t$inside] <- t$slopes[h[i], ]
  }
  A <- solve(diag(q) - B)
  list(A = A, cov = A %*% (s2 * t(A)))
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

# Stops when a tree of `states` cluster states, that of the network with
# the couplings `comps`, is above the exact-inference budget, naming the
# columns they join.
.hv_coupling_budget <- function(net, states, comps, who) {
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
# `gaps` (.hv_linear_gaps): as .hv_general_pass, with "gaps" the
# couplings, each holding its density (.hv_coupling_density) and, with
# posteriors, "weights": the probability of each combination given the
# row (a column each, a row per row of the coupling).
.hv_coupled_pass <- function(net, x, gaps, posteriors, families, who,
                             ev = .hv_general_evidence(net, x)) {
  part <- .hv_categorical_part(net)
  cats <- lengths(part@categories)
  N <- length(cats)
  n <- nrow(x)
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
  couplings <- gaps$couplings
  # refused before any density is computed; a plan refused when it was
  # made has no tree, however the budget has moved since
  for (P in gaps$plans)
    .hv_coupling_budget(net, if (is.null(P$ext)) max(P$states, 2 * .hv_exact_budget()) else P$states,
                        couplings[P$extras], who)
  if (isTRUE(attr(gaps$plans, "partial")))
    stop(sprintf("%s: the rows' missing values were planned under a smaller options(halvik.exactBudget); call again",
                 who), call. = FALSE)
  plain <- setdiff(seq_len(n), unlist(lapply(couplings, `[[`, "rows")))
  if (length(plain))
    take(.Call(hvEvidenceC, part, lapply(ev, function(e) e[plain, , drop = FALSE]), posteriors,
               families), plain)
  for (i in seq_along(couplings)) {
    cm <- couplings[[i]]
    couplings[[i]] <- c(cm, .hv_coupling_density(net, x[cm$rows, , drop = FALSE], cm))
    if (posteriors)
      couplings[[i]]$weights <- matrix(0, length(cm$rows), nrow(couplings[[i]]$configs))
  }
  for (P in gaps$plans) {
    ext <- P$ext
    ext@probabilities[seq_len(N)] <- part@probabilities
    evg <- c(lapply(ev, function(e) e[P$rows, , drop = FALSE]),
             lapply(P$extras, function(e) matrix(0, length(P$rows), nrow(couplings[[e]]$configs))))
    for (s in P$serve) {
      cm <- couplings[[s$coupling]]
      # the coupled nodes' Gaussian terms are in the coupling's density
      for (v in cm$hidden)
        evg[[v]][s$at, ] <- 0
      d <- cm$logdens[s$sub, , drop = FALSE]
      evg[[N + s$extra]][s$at, ] <- evg[[N + s$extra]][s$at, ] +
        (if (is.null(s$fold)) d else d %*% t(s$fold))
    }
    r <- .Call(hvEvidenceC, ext, evg, posteriors, families)
    take(r, P$rows)
    if (posteriors)
      for (s in P$serve) {
        w <- r$posterior[[N + s$extra]][s$at, , drop = FALSE]
        couplings[[s$coupling]]$weights[s$sub, ] <- if (is.null(s$fold)) w else w %*% s$fold
      }
  }
  gaps$couplings <- couplings
  out$gaps <- gaps
  out
}

# `x` with every missing value of a coupling replaced by its conditional
# mean given the row's observed values; other values as they were.
.hv_coupled_means <- function(x, gaps) {
  for (cm in gaps$couplings) {
    value <- Reduce(`+`, lapply(seq_len(nrow(cm$configs)), function(j)
      cm$weights[, j] * cm$mean[[j]]))
    x[cm$rows, cm$missing] <- value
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
  for (cm in gaps$couplings) {
    xr <- x[cm$rows, , drop = FALSE]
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
