# Networks whose columns carry models of their own (several models in one
# network, categorical columns): the general path.  The hidden categories
# are the same categorical network as in every network; only each node's
# evidence differs, and it is computed here, per column, from the node's
# own model (R/column_models.R).  Given the evidence, exact inference is
# the module's junction tree (hvEvidenceC): per row the log-likelihood,
# each node's posterior over its categories, and the expected family
# counts that EM re-estimates the tables from.
#
# Such a network is an hvNetwork whose "model" slot is "mixed", whose
# "columns" slot holds its description (an hvColumns, R/columns.R, one row
# per node in node order) and whose "columnParameters" slot holds each
# node's parameters.  Its tables are those of every network.

.hv_general_word <- "mixed"

.hv_is_general <- function(net) {
  .hasSlot(net, "model") && identical(net@model, .hv_general_word)
}

# The network of description `cols` (nodes in the order of its rows) with
# structure and tables `tables` (a network of any model, its nodes named
# as `cols`) and column parameters `params`.
.hv_general_network <- function(tables, cols, params) {
  cats <- lengths(tables@categories)
  betas <- lapply(seq_along(params), function(v) {
    m <- params[[v]]$mean
    if (is.null(m)) rep(0, cats[v]) else m
  })
  net <- new("hvNetwork", numnodes = length(cats), nodes = cols$name, model = .hv_general_word,
             maxParents = tables@maxParents, parents = tables@parents,
             maxCategories = tables@maxCategories, categories = tables@categories,
             probabilities = if (identical(tables@objectName, "kovNetworkC"))
               lapply(seq_along(cats), function(v)
                 .hv_nest_table(tables@probabilities[[v]], cats[as.integer(tables@parents[[v]])],
                               cats[v]))
             else tables@probabilities,
             betas = betas, sigmas = rep(0, length(cats)), columns = cols,
             columnParameters = params)
  net@complexity <- as.integer(.hv_general_df(net))
  net
}

# The categorical part of a network, as the module reads it: a Gaussian
# network whose means and variance go unused.
.hv_categorical_part <- function(net) {
  cats <- lengths(net@categories)
  new("hvNetwork", numnodes = length(cats), nodes = net@nodes, model = "Gaus",
      maxParents = net@maxParents, parents = net@parents, maxCategories = net@maxCategories,
      categories = net@categories, probabilities = net@probabilities,
      betas = lapply(cats, function(k) rep(0, k)), sigmas = rep(1, length(cats)))
}

# Free parameters: every table's free entries (none in the table of a
# node that shares its parent's category, R/shares.R) and every column's
# own.
.hv_general_df <- function(net) {
  cols <- net@columns
  cats <- lengths(net@categories)
  rows <- vapply(seq_along(cats), function(v) prod(cats[as.integer(net@parents[[v]])]), numeric(1))
  rows[.hv_shares(net) != 0L] <- 0
  own <- vapply(seq_along(cats), function(v)
    .hv_column_df(cols$model[v], cols$variance[v], cats[v], cols$levels[[v]],
                  length(.hv_linear_parents(net, v))), numeric(1))
  sum(rows * (cats - 1)) + sum(own)
}

# ---- data

# The columns of `data` that the nodes of description `cols` are, as one
# numeric matrix in node order (one row per observation; a categorical
# column as its level codes), checked per column against its model.
.hv_general_data <- function(data, cols, arg = "data") {
  if (!(is.matrix(data) || is.data.frame(data)))
    stop(sprintf("'%s' must be a matrix or data frame with one column per node", arg),
         call. = FALSE)
  names <- colnames(data)
  idx <- if (is.null(names)) seq_len(ncol(data)) else match(cols$name, names)
  if (anyNA(idx) || length(idx) != nrow(cols))
    stop(sprintf("'%s' has no column for %s", arg,
                 paste(cols$name[if (anyNA(idx)) is.na(idx) else TRUE], collapse = ", ")),
         call. = FALSE)
  x <- vapply(seq_len(nrow(cols)), function(v) {
    column <- if (is.data.frame(data)) data[[idx[v]]] else data[, idx[v]]
    .hv_general_column(column, cols[v, ], arg)
  }, numeric(NROW(data)))
  x <- matrix(x, nrow = NROW(data), dimnames = list(rownames(data), cols$name))
  attr(x, "idx") <- idx
  x
}

# One column as the general path holds it, checked against its model.
.hv_general_column <- function(column, col, arg) {
  name <- col$name
  if (col$model == "categorical") {
    levels <- col$levels[[1]]
    code <- match(as.character(column), levels)
    bad <- !is.na(column) & is.na(code)
    if (any(bad))
      stop(sprintf("'%s' column %s has values that are not among its levels (%s): %s", arg, name,
                   paste(levels, collapse = ", "),
                   paste(utils::head(unique(as.character(column[bad])), 5L), collapse = ", ")),
           call. = FALSE)
    return(as.double(code))
  }
  if (!(is.numeric(column) || is.logical(column)))
    stop(sprintf("'%s' column %s must be numeric for the %s model", arg, name, col$model),
         call. = FALSE)
  column <- as.double(column)
  if (any(is.infinite(column)))
    stop(sprintf("'%s' column %s must not contain infinite values", arg, name), call. = FALSE)
  if (any(is.nan(column)))
    stop(sprintf("'%s' column %s must not contain NaN; missing values are NA", arg, name),
         call. = FALSE)
  seen <- column[!is.na(column)]
  if (col$model == "poisson" && any(seen < 0 | seen != round(seen)))
    stop(sprintf("'%s' column %s must hold non-negative whole numbers (counts) for the Poisson model",
                 arg, name), call. = FALSE)
  if (col$model == "exponential" && any(seen <= 0))
    stop(sprintf("'%s' column %s must be positive for the exponential model", arg, name),
         call. = FALSE)
  column
}

# ---- inference

# Every node's evidence on the rows of `x` (.hv_general_data); NA on a
# row that misses a value the node's linear mean regresses on, whose
# coupling (R/linear_missing.R) replaces it.
.hv_general_evidence <- function(net, x, views = .hv_node_views(net, x)) {
  cols <- net@columns
  lapply(seq_len(nrow(cols)), function(v)
    .hv_column_logdens(views[[v]]$x, cols$model[v], net@columnParameters[[v]], views[[v]]$xp))
}

# Per node, the columns of `x` it reads: its own values ("x") and those
# its mean is linear in ("xp"); taken out once by a caller that passes the
# same rows many times (on many rows each copy costs).
.hv_node_views <- function(net, x) {
  lapply(seq_len(ncol(x)), function(v)
    list(x = x[, v], xp = x[, .hv_linear_parents(net, v), drop = FALSE]))
}

# The parents whose values node v's mean is linear in: its Gaussian
# parents when its mean is linear, else none; of a network, or of the
# columns `cols` and parent lists `parents` of one being made.
.hv_linear_parents <- function(net, v) .hv_linear_parents_of(net@columns, net@parents, v)

.hv_linear_parents_of <- function(cols, parents, v) {
  if (!identical(cols$mean[v], "linear"))
    return(integer(0))
  pa <- as.integer(parents[[v]])
  pa[cols$model[pa] == "gaussian"]
}

# Exact inference given every observed value of the rows of `x`: the rows'
# log-likelihoods and, as asked, posteriors and family counts.  Rows that
# miss values linear means regress on go through their couplings
# (R/linear_missing.R), described in "gaps"; with `all`, the couplings
# keep every missing value in a linear family, for its conditional mean.
# `gaps`, which depend on the structure and the rows only, and `views`
# (.hv_node_views) may be given by a caller that passes the same rows
# many times; `evidence(net, x)`, when given, gives the nodes' evidence
# (a caller that passes many networks sharing families may keep it).
.hv_general_pass <- function(net, x, posteriors = FALSE, families = FALSE, who = "exact inference",
                             all = FALSE, gaps = .hv_linear_gaps(net, x, all),
                             views = .hv_node_views(net, x), evidence = NULL) {
  .hv_check_general(net)
  .hv_general_budget(net, nrow(x), who)
  ev <- if (is.null(evidence)) .hv_general_evidence(net, x, views) else evidence(net, x)
  if (!is.null(gaps))
    return(.hv_coupled_pass(net, x, gaps, posteriors, families, who, ev))
  .Call(hvEvidenceC, .hv_categorical_part(net), ev, posteriors, families)
}

# Stops when the network's junction tree is above the exact-inference
# budget (R/exact_budget.R).
.hv_general_budget <- function(net, n, who) {
  plans <- .hv_exact_plans(list(.hv_categorical_part(net)), "Gaus")
  if (plans$over)
    stop(sprintf("%s: the network's junction tree holds %s cluster states, above the budget of %s set by options(halvik.exactBudget)",
                 who, format(plans$states, digits = 3), format(.hv_exact_budget())),
         call. = FALSE)
  invisible()
}

# Stops unless the description and parameters fit the network.
.hv_check_general <- function(net, arg = "network") {
  cols <- net@columns
  cats <- lengths(net@categories)
  p <- length(cats)
  if (!inherits(cols, "hvColumns") || nrow(cols) != p)
    stop(sprintf("'%s' slot \"columns\" must describe each of its %d nodes", arg, p), call. = FALSE)
  params <- net@columnParameters
  if (length(params) != p)
    stop(sprintf("'%s' slot \"columnParameters\" must hold the parameters of each of its %d nodes",
                 arg, p), call. = FALSE)
  for (v in seq_len(p)) {
    par <- params[[v]]
    K <- cats[v]
    ok <- switch(cols$model[v],
      categorical = is.matrix(par$probs) && nrow(par$probs) == K &&
        ncol(par$probs) == length(cols$levels[[v]]) && all(par$probs >= 0),
      gaussian = length(par$mean) == K && all(is.finite(par$mean)) &&
        length(par$variance) %in% c(1L, K) && all(par$variance > 0) &&
        (if (identical(cols$mean[v], "linear"))
          is.matrix(par$slopes) && nrow(par$slopes) == K &&
            ncol(par$slopes) == length(.hv_linear_parents(net, v)) && all(is.finite(par$slopes))
         else is.null(par$slopes)),
      length(par$mean) == K && all(is.finite(par$mean)) && all(par$mean >= 0))
    if (!isTRUE(ok))
      stop(sprintf("'%s': the %s parameters of node %s do not fit its %s", arg, cols$model[v],
                   cols$name[v], .hv_count_of(K, "category", "categories")), call. = FALSE)
  }
  .hv_check_shares(net, arg)
}

# ---- EM

# Fits the parameters and tables of `net` to the rows of `x` by exact EM
# from its own parameters: each E-step gives the log-likelihood of the
# parameters it ran on, and the parameters returned are those of the last
# one accepted, so that EM never lowers it.  With control$accelerate, two
# EM steps are followed by their squared extrapolation, accepted only
# when its parameters are valid and its log-likelihood is at least the
# last accepted (else the second step stands).  Stops when the
# log-likelihood changes by at most control$tol relatively, or after
# control$maxIter E-steps past the first.  `floors` are those of the
# columns of `x` (.hv_column_floors), given by a caller that fits many
# networks to the same rows; `evidence` is .hv_general_pass's for `net`
# as given (its steps compute their own).
.hv_general_em <- function(net, x, control, who = "hvFit",
                           floors = .hv_column_floors(x, net@columns), evidence = NULL) {
  gaps <- .hv_linear_gaps(net, x)
  views <- .hv_node_views(net, x)
  # without a step to take, the log-likelihood alone
  steps_wanted <- control$maxIter >= 1L
  expect <- function(net, evidence = NULL) {
    r <- .hv_general_pass(net, x, posteriors = steps_wanted, families = steps_wanted, who = who,
                          gaps = gaps, views = views, evidence = evidence)
    r$L <- sum(r$loglik)
    r
  }
  r <- expect(net, evidence)
  if (!is.finite(r$L))
    stop(sprintf("%s: some observations have no finite log-likelihood under the network's parameters (a table or level probability of 0 excludes them): EM needs every observation possible",
                 who), call. = FALSE)
  trace <- r$L
  steps <- 0L
  converged <- FALSE
  stepMax <- .hv_squarem_first_bound
  accept <- function(next_net, next_r) {
    converged <<- abs(next_r$L - trace[length(trace)]) <= control$tol * abs(next_r$L)
    trace <<- c(trace, next_r$L)
    net <<- next_net
    r <<- next_r
  }
  while (!converged && steps < control$maxIter) {
    one <- .hv_general_mstep(net, x, r, floors, views)
    r1 <- expect(one)
    steps <- steps + 1L
    start <- net
    accept(one, r1)
    if (converged || steps >= control$maxIter || !isTRUE(control$accelerate))
      next
    two <- .hv_general_mstep(net, x, r, floors, views)
    jump <- .hv_general_extrapolate(start, one, two, stepMax)
    if (is.null(jump)) {
      r2 <- expect(two)
      steps <- steps + 1L
      accept(two, r2)
      next
    }
    rj <- expect(jump$net)
    steps <- steps + 1L
    taken <- is.finite(rj$L) && rj$L >= r$L
    if (taken) accept(jump$net, rj)
    stepMax <- .hv_squarem_bound(stepMax, jump$bounded, taken)
  }
  it <- length(trace) - 1L
  change <- if (it > 0L) abs(trace[it + 1L] - trace[it]) / abs(trace[it + 1L]) else NA_real_
  info <- structure(list(loglik = r$L, iterations = it, converged = converged, change = change,
                         tol = control$tol, maxIter = control$maxIter, trace = trace,
                         starts = r$L, best = 1L, floored = character(0), nobs = nrow(x),
                         evaluations = steps + 1L),
                    class = "hvFitInfo")
  net@likelihood <- structure(r$L, fit = info)
  net
}

# The bound of the extrapolation's step, as the module's exact EM keeps
# it: where EM crawls (two overlapping categories) the step is of the
# order of one over one less the rate of convergence, and a step that
# long overshoots at once, so every proposal was refused and the fit
# crawled slower than plain EM.  The bound starts at 16, grows fourfold
# each time a step at it is taken and shrinks as much when one is refused.
.hv_squarem_first_bound <- 16
.hv_squarem_halvings <- 8
.hv_squarem_bound <- function(stepMax, bounded, taken) {
  if (!isTRUE(bounded)) stepMax
  else if (taken) stepMax * 4
  else if (stepMax > 1) stepMax / 4
  else stepMax
}

# The squared extrapolation of the EM steps a -> b -> c (networks), its
# step at most `stepMax` long and halved (towards the plain step) while
# its parameters are not valid (a negative probability, a variance or a
# Poisson or exponential mean not above 0); NULL when no step beyond c's
# is valid; else the network ("net") and whether its step is the bound
# ("bounded").
.hv_general_extrapolate <- function(a, b, c, stepMax = .hv_squarem_first_bound) {
  skeleton <- list(tables = a@probabilities, params = a@columnParameters)
  flat <- function(net) unlist(list(tables = net@probabilities, params = net@columnParameters))
  t0 <- flat(a)
  r <- flat(b) - t0
  v <- flat(c) - 2 * flat(b) + t0
  if (!(sum(v^2) > 0))
    return(NULL)
  alpha <- -sqrt(sum(r^2) / sum(v^2))
  bounded <- alpha <= -stepMax
  if (bounded)
    alpha <- -stepMax
  valid <- function(got) {
    params <- got$params
    all(unlist(got$tables) >= 0) &&
      all(vapply(seq_along(params), function(v) {
        p <- params[[v]]
        all(p$probs >= 0) && all(p$variance > 0) &&
          (a@columns$model[v] %in% c("gaussian", "categorical") || all(p$mean > 0))
      }, logical(1)))
  }
  got <- NULL
  for (h in 0:.hv_squarem_halvings) {
    if (alpha >= -1)
      return(NULL)
    got <- utils::relist(t0 - 2 * alpha * r + alpha^2 * v, skeleton)
    if (valid(got))
      break
    got <- NULL
    alpha <- (alpha - 1) / 2
    bounded <- FALSE
  }
  if (is.null(got))
    return(NULL)
  params <- got$params
  # rows of probabilities sum to 1 up to rounding, which may leave an
  # entry a hair above 1
  cats <- lengths(a@categories)
  for (v in seq_along(params)) {
    rows <- matrix(unlist(got$tables[[v]]), ncol = cats[v], byrow = TRUE)
    got$tables[[v]] <- .hv_nest_table(as.vector(t(rows / rowSums(rows))),
                                      cats[as.integer(a@parents[[v]])], cats[v])
    if (!is.null(params[[v]]$probs))
      params[[v]]$probs <- params[[v]]$probs / rowSums(params[[v]]$probs)
  }
  c@probabilities <- got$tables
  c@columnParameters <- params
  for (v in seq_along(params))
    if (!is.null(params[[v]]$mean))
      c@betas[[v]] <- params[[v]]$mean
  list(net = c, bounded = bounded)
}

# The M-step: tables from the family counts (a parent configuration
# without weight keeps its row; a shared category's table stays the
# identity), column parameters from the posteriors.
.hv_general_mstep <- function(net, x, r, floors, views = .hv_node_views(net, x)) {
  cols <- net@columns
  cats <- lengths(net@categories)
  moments <- if (!is.null(r$gaps)) .hv_coupled_moments(net, x, r$gaps)
  shares <- .hv_shares(net)
  for (v in seq_along(cats)) {
    K <- cats[v]
    if (shares[v] == 0L) {
      counts <- matrix(r$families[[v]], ncol = K, byrow = TRUE)
      old <- matrix(unlist(net@probabilities[[v]]), ncol = K, byrow = TRUE)
      total <- rowSums(counts)
      old[total > 0, ] <- counts[total > 0, , drop = FALSE] / total[total > 0]
      net@probabilities[[v]] <- .hv_nest_table(as.vector(t(old)),
                                               cats[as.integer(net@parents[[v]])], K)
    }
    net@columnParameters[[v]] <- .hv_column_mstep(views[[v]]$x, r$posterior[[v]], cols$model[v],
                                                  cols$variance[v], net@columnParameters[[v]],
                                                  floors[v], views[[v]]$xp, moments[[v]])
    if (!is.null(net@columnParameters[[v]]$mean))
      net@betas[[v]] <- net@columnParameters[[v]]$mean
  }
  net
}

# ---- the methods' answers

.hv_general_loglik <- function(net, data, perObservation, who = "logLik") {
  x <- .hv_general_data(data, net@columns)
  seen <- rowSums(!is.na(x)) > 0
  ll <- .hv_general_pass(net, x, who = who)$loglik
  if (perObservation)
    return(stats::setNames(ll, rownames(data)))
  structure(sum(ll), df = .hv_general_df(net), nobs = sum(seen), class = "logLik")
}

# Every node's posterior over its categories, from the pass `r` on the
# rows of `data` when given.
.hv_general_posterior <- function(net, data, arg = "data", r = NULL) {
  if (is.null(r))
    r <- .hv_general_pass(net, .hv_general_data(data, net@columns, arg), posteriors = TRUE,
                          who = "hvPosterior")
  post <- r$posterior
  for (v in seq_along(post))
    dimnames(post[[v]]) <- list(rownames(data), .hv_labels_of(net, v, ncol(post[[v]])))
  names(post) <- net@columns$name
  post
}

# The entropy of the hidden categories' joint posterior on the rows of `x`
# (.hv_general_data), summed over the rows: their log-likelihood less the
# expected log of the joint density of categories and values under that
# posterior, the tables' part read off the family counts (an entry without
# weight adds nothing, a table's 0 included).  NA when some row's linear
# means couple a missing value, whose evidence is not one node's.
.hv_general_entropy <- function(net, x) {
  if (!is.null(.hv_linear_gaps(net, x)))
    return(NA_real_)
  r <- .hv_general_pass(net, x, posteriors = TRUE, families = TRUE, who = "ICL")
  evidence <- .hv_general_evidence(net, x)
  expected <- 0
  for (v in seq_along(evidence)) {
    w <- r$families[[v]]
    table <- unlist(net@probabilities[[v]])
    expected <- expected + sum(w[w > 0] * log(table[w > 0])) +
      sum((r$posterior[[v]] * evidence[[v]])[r$posterior[[v]] > 0])
  }
  sum(r$loglik) - expected
}

# `data` with every missing value predicted from every observed value of
# its row: a numeric column's posterior mean (for a value that linear
# means couple, its conditional mean given the row's observed values
# under each combination of the coupled categories, weighted by their
# posterior), a categorical column's most probable level (as a factor of
# the column's levels).  With `levels`, the probabilities of every level
# of each categorical column instead (a list of matrices, one row per
# observation).
.hv_general_predict <- function(net, data, levels = FALSE) {
  cols <- net@columns
  x <- .hv_general_data(data, cols, "newdata")
  r <- .hv_general_pass(net, x, posteriors = TRUE, who = "predict", all = TRUE)
  post <- .hv_general_posterior(net, data, r = r)
  coupled <- .hv_coupled_means(x, r$gaps)
  idx <- attr(x, "idx")
  if (levels) {
    cat <- which(cols$model == "categorical")
    out <- lapply(cat, function(v) {
      p <- .hv_column_expect(post[[v]], "categorical", net@columnParameters[[v]])
      seen <- !is.na(x[, v])
      p[seen, ] <- 0
      p[cbind(which(seen), x[seen, v])] <- 1
      dimnames(p) <- list(rownames(data), cols$levels[[v]])
      p
    })
    return(stats::setNames(out, cols$name[cat]))
  }
  if (!is.data.frame(data))
    data <- as.data.frame(data, optional = TRUE)
  for (v in seq_len(nrow(cols))) {
    gap <- is.na(x[, v])
    value <- .hv_column_expect(post[[v]][gap, , drop = FALSE], cols$model[v],
                               net@columnParameters[[v]],
                               x[, .hv_linear_parents(net, v), drop = FALSE], which(gap))
    if (cols$model[v] == "gaussian") {
      known <- !is.na(coupled[gap, v])
      value[known] <- coupled[gap, v][known]
    }
    if (cols$model[v] == "categorical") {
      code <- x[, v]
      code[gap] <- max.col(value, ties.method = "first")
      data[[idx[v]]] <- factor(cols$levels[[v]][code], levels = cols$levels[[v]])
    } else {
      column <- as.double(data[[idx[v]]])
      column[gap] <- value
      data[[idx[v]]] <- column
    }
  }
  data
}

# `n` draws: the hidden categories node by node in an order that puts
# parents first, then every column given its node's category; categorical
# columns as factors of their levels.
.hv_general_simulate <- function(net, n) {
  .hv_check_general(net)
  cols <- net@columns
  cats <- lengths(net@categories)
  h <- matrix(0L, n, length(cats))
  for (v in .hv_parents_first(net)) {
    pa <- as.integer(net@parents[[v]])
    row <- rep(1, n)
    for (u in pa)
      row <- (row - 1) * cats[u] + h[, u]
    table <- matrix(unlist(net@probabilities[[v]]), ncol = cats[v], byrow = TRUE)
    h[, v] <- .hv_draw_rows(table[row, , drop = FALSE])
  }
  # the values too, parents first: a linear mean reads its parents' draws
  d <- matrix(0, n, length(cats))
  for (v in .hv_parents_first(net))
    d[, v] <- .hv_column_draw(h[, v], cols$model[v], net@columnParameters[[v]],
                              d[, .hv_linear_parents(net, v), drop = FALSE])
  out <- lapply(seq_along(cats), function(v) {
    if (cols$model[v] == "categorical") factor(cols$levels[[v]][d[, v]], levels = cols$levels[[v]])
    else d[, v]
  })
  names(out) <- cols$name
  as.data.frame(out, optional = TRUE)
}

# The nodes in an order that puts every parent before its children.
.hv_parents_first <- function(net) {
  layer <- .hv_node_layers(net@parents)
  if (anyNA(layer))
    stop("'network' has a cycle: its nodes cannot be ordered parents first", call. = FALSE)
  order(layer)
}

# One row per node and category: the category's marginal probability and
# the column model's parameters (a mean and variance for the numeric
# models, the probability of every level for a categorical column, as
# "level=probability" text with 4 decimals, a linear mean's slopes as "parent=slope"
# text beside its intercept in "mean").
.hv_general_coef <- function(net) {
  .hv_check_general(net, "object")
  cols <- net@columns
  part <- .hv_categorical_part(net)
  rows <- lapply(seq_len(nrow(cols)), function(v) {
    labels <- .hv_labels_of(net, v, length(net@categories[[v]]))
    K <- length(labels)
    prob <- .hv_query("marginalProb", part, v)
    if (length(prob) != K) prob <- rep(NA_real_, K)
    par <- net@columnParameters[[v]]
    data.frame(node = cols$name[v], model = cols$model[v], category = labels, probability = prob,
               mean = if (is.null(par$mean)) NA_real_ else par$mean,
               variance = if (is.null(par$variance)) NA_real_ else rep_len(par$variance, K),
               levels = if (is.null(par$probs)) NA_character_ else
                 apply(par$probs, 1, function(p)
                   paste(sprintf("%s=%.4f", cols$levels[[v]], p), collapse = " ")),
               slopes = if (is.null(par$slopes) || !ncol(par$slopes)) NA_character_ else
                 apply(par$slopes, 1, function(b)
                   paste(sprintf("%s=%.4g", colnames(par$slopes), b), collapse = " ")),
               stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  shares <- .hv_shares(net)
  # the parent whose hidden category a node shares, when one does
  if (any(shares != 0L))
    out$shares <- rep(ifelse(shares != 0L, cols$name[pmax(shares, 1L)], ""),
                      lengths(net@categories))
  # a network without categorical columns or linear means has no levels
  # or slopes to show
  empty <- names(out) %in% c("levels", "slopes") & vapply(out, function(col) all(is.na(col)), TRUE)
  out[!empty]
}

# hvFit of a network whose columns carry models of their own.
.hv_general_fit <- function(net, data, control) {
  if (control$starts > 0L)
    stop("'starts': random starts are not available for networks whose columns carry models of their own; fit from the network's own parameters (starts = 0)",
         call. = FALSE)
  x <- .hv_general_data(data, net@columns)
  seen <- rowSums(!is.na(x)) > 0
  if (!any(seen))
    stop("'data' has no observed value", call. = FALSE)
  fit <- .hv_general_em(net, x[seen, , drop = FALSE], control)
  info <- hvFitInfo(fit)
  if (!info$converged)
    warning(sprintf("hvFit: EM stopped at maxIter = %d iterations before converging (relative change %.3g, tol %g); raise maxIter",
                    info$maxIter, info$change, info$tol), call. = FALSE)
  fit
}

# predict() of every type: "response" fills the missing values, "class"
# gives every node's most probable category, "posterior" the posteriors
# with, as attribute "levels", the probability of every level of each
# categorical column.
.hv_general_predict_type <- function(net, newdata, type) {
  switch(type,
    response = .hv_general_predict(net, newdata),
    class = {
      post <- .hv_general_posterior(net, newdata, "newdata")
      classes <- vapply(post, function(p) max.col(p, ties.method = "first"), integer(nrow(newdata)))
      .hv_classes(net, matrix(classes, nrow = nrow(newdata)), rownames(newdata))
    },
    posterior = structure(.hv_general_posterior(net, newdata, "newdata"),
                          levels = .hv_general_predict(net, newdata, levels = TRUE)))
}

# The data the module's search runs on in place of `x`
# (.hv_general_data): every column as a Gaussian one, a categorical column
# as its level codes spread evenly over a quarter of a unit on either side
# in the order of the rows, so that no hidden category of the stand-in
# collapses onto one value.
.hv_standin <- function(x, cols) {
  for (v in which(cols$model == "categorical")) {
    code <- x[, v]
    seen <- which(!is.na(code))
    rank <- stats::ave(seq_along(seen), code[seen], FUN = function(i) (seq_along(i) - 0.5) / length(i))
    x[seen, v] <- code[seen] + (rank - 0.5) / 2
  }
  x
}

# The network of description `cols` with the structure and tables of
# `standin`, a Gaussian network of the same nodes fitted to `xs`, the
# stand-in (.hv_standin) of the rows `x`: each column's parameters are the
# M-step of its own model from the stand-in's posteriors.
.hv_general_from <- function(standin, cols, x, xs, floors = .hv_column_floors(x, cols)) {
  # A stand-in column of few values (a Gaussian column of 0s and 1s, say)
  # may have collapsed onto its category means, whose density is then
  # undefined; at the floor the fits use, its posteriors are still those of
  # the nearest means.
  if (any(!(standin@sigmas > 0)) ||
      any(vapply(standin@variances, function(s) any(!(s > 0)), NA)))
    standin <- .hv_uncollapsed(standin, t(xs), standin@model)
  post <- hvPosterior(standin, xs)
  cats <- lengths(standin@categories)
  params <- lapply(seq_len(nrow(cols)), function(v) {
    K <- cats[v]
    m <- rep(mean(x[, v], na.rm = TRUE), K)
    old <- list(mean = m, variance = rep(max(floors[v], 1), K),
                probs = matrix(1 / max(1, length(cols$levels[[v]])), K,
                               length(cols$levels[[v]])))
    pa <- .hv_linear_parents_of(cols, standin@parents, v)
    if (identical(cols$mean[v], "linear"))
      old$slopes <- matrix(0, K, length(pa), dimnames = list(NULL, cols$name[pa]))
    w <- post[[v]]
    w[!is.finite(w)] <- 1 / K
    .hv_column_mstep(x[, v], w, cols$model[v], cols$variance[v], old, floors[v],
                     x[, pa, drop = FALSE])
  })
  .hv_general_network(standin, cols, params)
}
