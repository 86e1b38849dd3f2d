# Figures a user can trust: the module's markers for a log-likelihood that
# could not be computed become NA with a reason, and variables whose
# variance collapsed to 0 are named.

# The module marks a failed log-likelihood with the negated largest
# single-precision magnitude and an unbounded one (a zero variance) with the
# positive one; anything at or beyond that magnitude is no figure.
.hv_loglik_value <- function(x) {
  x <- as.numeric(x)
  x[!is.finite(x) | abs(x) >= -.hv_loglik_missing] <- NA_real_
  x
}

# Nodes of `net` whose fit leans on a parameter collapsed onto tied
# values (.hv_collapsed_categories): their density is unbounded there, or
# bounded only by the fit's floor, so the network's likelihood means
# nothing.
.hv_collapsed <- function(net, scale = NULL) {
  low <- .hv_collapsed_categories(net, scale)
  .hv_node_names(net)[vapply(low, any, logical(1))]
}

# Per node of `net`, which of its categories lean on a collapsed
# parameter: a Gaussian variance (the node's, shared by all its
# categories, or the category's own) or an exponential category mean at
# or below twice the fit's floor, 1e-10 of the variance (the mean) of the
# node's observed values (twice, against rounding and the n - 1 of
# var()).  `scale` holds those variances and means per column, named
# (.hv_collapse_scale); without it the bound comes from the parameters and
# is never below the data's: a mixture's variance is at most its largest
# variance plus a quarter of the squared range of its means, its mean at
# most its largest mean.  A Poisson mean at its floor is no collapse: the
# category holds zeros only, whose likelihood is bounded (by 1); nor can a
# categorical column collapse.
.hv_collapsed_categories <- function(net, scale = NULL) {
  nodes <- .hv_node_names(net)
  own <- .hv_collapse_parameters(net)
  lapply(seq_along(nodes), function(v) {
    o <- own[[v]]
    if (is.null(o) || !length(o$p) || length(o$p) != length(o$means) ||
        anyNA(o$means) || !all(is.finite(o$means)))
      return(FALSE)
    bound <- if (!is.null(scale)) unname(scale[[o$kind]][nodes[v]])
             else if (o$kind == "mean") max(o$means)
             else max(o$p, na.rm = TRUE) + diff(range(o$means))^2 / 4
    if (is.na(bound) || !(bound > 0))
      bound <- 1
    low <- !is.na(o$p) & o$p <= 2e-10 * bound
    low[is.na(low)] <- FALSE
    low
  })
}

# Per node of `net`, the parameter that can collapse (`p`, one per
# category), what it is measured against (`kind`: "variance" or "mean")
# and the category means; NULL for a node without one.
.hv_collapse_parameters <- function(net) {
  nodes <- .hv_node_names(net)
  num <- function(x) suppressWarnings(as.numeric(unlist(x, use.names = FALSE)))
  if (.hv_is_general(net)) {
    cols <- net@columns
    par <- net@columnParameters
    k <- lengths(net@categories)
    return(lapply(seq_along(nodes), function(v) {
      m <- num(par[[v]]$mean)
      switch(cols$model[v],
        gaussian = list(kind = "variance", p = rep_len(num(par[[v]]$variance), k[v]),
                        means = if (length(m) == k[v]) m else rep(0, k[v])),
        exponential = list(kind = "mean", p = m, means = m),
        NULL)
    }))
  }
  word <- .hv_network_model(net, NULL)
  b <- net@betas
  if (!word %in% c("Gaus", "Vgaus", "Exp") || length(b) != length(nodes))
    return(rep(list(NULL), length(nodes)))
  variances <- if (word == "Vgaus" && length(net@variances) == length(nodes)) net@variances
  lapply(seq_along(nodes), function(v) {
    m <- num(b[[v]])
    switch(word,
      Gaus = if (length(net@sigmas) == length(nodes))
        list(kind = "variance", p = rep(as.numeric(net@sigmas[v]), length(m)), means = m),
      Vgaus = if (!is.null(variances)) list(kind = "variance", p = num(variances[[v]]), means = m),
      Exp = list(kind = "mean", p = m, means = m))
  })
}

# The scales of every column of `data` that the fit's floors are taken
# from: its variance (`variance`) and its mean (`mean`), each named by the
# columns; 1 where the column has none (as the fit takes it).  With
# `names`, `data` is in the module's layout (a row per variable, the
# variables `names`).  A double matrix is read where it is, in one
# compiled pass per variable.
.hv_collapse_scale <- function(data, names = NULL) {
  # one variable at a time: apply would copy the whole matrix first
  both <- if (is.matrix(data) && is.double(data))
    .Call(hvColumnScalesC, data, !is.null(names))
  else vapply(seq_len(if (is.null(names)) ncol(data) else nrow(data)), function(k) {
    v <- if (is.null(names)) data[, k] else data[k, ]
    v <- v[!is.na(v)]
    if (length(v) > 1L) c(stats::var(v), mean(v)) else c(0, 0)
  }, numeric(2))
  both[!(both > 0)] <- 1
  names <- if (is.null(names)) colnames(data) else names
  list(variance = stats::setNames(both[1, ], names), mean = stats::setNames(both[2, ], names))
}

# The networks of `fig` (figures of `nets`, .hv_figures) that lean on a
# collapsed parameter.
.hv_is_collapsed <- function(fig) {
  if (is.null(fig$collapsed)) rep(FALSE, nrow(fig)) else nzchar(fig$collapsed)
}

# The values the collapsed categories of node `i` of `net` sit on: their
# means, each as the nearest value of `values` (the node's observations);
# a mean away from every value (a category without weight) is left out.
.hv_collapse_values <- function(net, i, low, values) {
  values <- sort(unique(values[!is.na(values)]))
  if (!length(values))
    return(numeric(0))
  m <- as.numeric(net@betas[[i]])[low]
  at <- pmax(findInterval(m, values), 1L)
  up <- pmin(at + 1L, length(values))
  near <- ifelse(abs(values[up] - m) < abs(values[at] - m), values[up], values[at])
  spread <- max(diff(range(values)), abs(values), 1e-300)
  unique(near[abs(near - m) <= 1e-6 * spread])
}

# The warning of a search (`who`) whose networks `nets` (their figures
# `fig`) lean on collapsed parameters: once, naming every such column
# with the values it collapsed onto in `data`, and what follows for the
# choice.  Class "hvCollapseWarning".
.hv_warn_collapsed <- function(nets, fig, data, who = "hvSearch") {
  hit <- which(.hv_is_collapsed(fig))
  if (!length(hit))
    return(invisible())
  # as the figures found them (a network with models per column is judged
  # by its own parameters: its data may hold categorical columns)
  scale <- if (!.hv_is_general(nets[[hit[1]]])) .hv_collapse_scale(data)
  onto <- list()
  for (j in hit) {
    net <- nets[[j]]
    low <- .hv_collapsed_categories(net, scale)
    names <- .hv_node_names(net)
    for (i in which(vapply(low, any, logical(1))))
      onto[[names[i]]] <- sort(unique(c(onto[[names[i]]],
                                        .hv_collapse_values(net, i, low[[i]], data[, names[i]]))))
  }
  vars <- colnames(data)[colnames(data) %in% names(onto)]
  word <- .hv_collapse_word(nets[[hit[1]]], vars)
  shown <- vapply(vars, function(v) {
    x <- onto[[v]]
    if (!length(x)) return(v)
    text <- format(utils::head(x, 6L), digits = 6, trim = TRUE)
    sprintf("%s (onto %s%s)", v, paste(text, collapse = ", "),
            if (length(x) > 6L) sprintf(" and %d more", length(x) - 6L) else "")
  }, character(1))
  sound <- length(hit) < nrow(fig)
  # a discrete column is best taken as categorical: a probability per
  # level in each category has nothing to collapse
  named <- utils::head(vars, 4L)
  categorical <- sprintf("declare such discrete columns categorical (model = c(%s%s)), drop or jitter them",
                         paste0(named, " = \"categorical\"", collapse = ", "),
                         if (length(vars) > 4L) ", ..." else "")
  advice <- switch(word,
    Exp = "drop such columns, or jitter their zeros",
    Vgaus = paste0(categorical, ", use fewer categories or one variance per node (variance = \"node\"), ",
                   "or fit with a prior on the variances (prior = hvPrior())"),
    paste0(categorical, ", use fewer categories, or fit with a prior on the variances (prior = hvPrior())"))
  warning(warningCondition(sprintf(paste0(
    "%s: %s in %d of the %s, whose likelihood is then unbounded or held only by the fit's floor: ",
    "they get no BIC (NA) and %s; %s"),
    who, .hv_collapse_text(word, shown), length(hit), .hv_count_of(nrow(fig), "network"),
    if (sound) "are not chosen while a network without a collapse exists"
    else "every network leans on such a collapse, so the choice among them is not to be trusted", advice),
    class = "hvCollapseWarning", call = NULL))
  invisible()
}

# Why a network's log-likelihood is missing or not to be trusted, or NULL;
# `collapsed` names its collapsed nodes (as its figures found them).
.hv_loglik_reason <- function(net, collapsed = .hv_collapsed(net)) {
  value <- .hv_loglik_value(net@likelihood[1])
  if (length(collapsed))
    return(.hv_collapse_text(.hv_collapse_word(net, collapsed), collapsed))
  if (is.na(value)) {
    given <- attr(net@likelihood, "reason")
    return(if (is.character(given)) given else "the log-likelihood could not be computed")
  }
  NULL
}

# The word of the model whose parameters collapsed in the nodes `vars`
# of `net`: the network's, or for one with models per column that of the
# first of those columns.
.hv_collapse_word <- function(net, vars) {
  if (!.hv_is_general(net))
    return(.hv_network_model(net, NULL))
  cols <- net@columns
  v <- match(vars[1], cols$name)
  if (identical(cols$model[v], "exponential")) "Exp"
  else if (identical(cols$variance[v], "category")) "Vgaus" else "Gaus"
}

# What collapsed in the variables `vars` of a network of the model with
# word `word`.
.hv_collapse_text <- function(word, vars) {
  vars <- paste(vars, collapse = ", ")
  switch(word,
    Gaus = sprintf("the variance of %s collapsed to 0 (a fit holds it at its floor, 1e-10 of the data's variance)",
                   vars),
    Vgaus = sprintf("a category variance of %s collapsed to its floor (1e-10 of the data's variance)",
                    vars),
    sprintf("a category mean of %s collapsed to 0 (a fit holds it at its floor, 1e-10 of the data's mean)",
            vars))
}

# Stops when a column the call uses, columns[idx], has an empty or missing
# name, or a name another column has too: which of them holds the node's
# values would be a guess.
.hv_check_used_names <- function(columns, idx, arg = "data") {
  used <- columns[idx]
  empty <- is.na(used) | !nzchar(used)
  if (any(empty))
    stop(sprintf("'%s' has columns without a name; name every column", arg), call. = FALSE)
  twice <- unique(used[used %in% columns[duplicated(columns)]])
  if (length(twice))
    stop(sprintf("'%s' has more than one column named %s; give each column its own name", arg,
                 paste(twice, collapse = ", ")), call. = FALSE)
  invisible(idx)
}

# Stops when the model counts (Poisson) and some observations are not whole
# numbers: the log-likelihood would take them as they are, through the
# gamma function, which is no probability of a count.
.hv_check_counts <- function(x, word, arg = "data") {
  if (.hv_model_row(word)$name != "poisson")
    return(invisible(x))
  off <- which(x != round(x))
  if (!length(off))
    return(invisible(x))
  # the columns that hold them, where `x` has one per variable
  cols <- if (is.matrix(x) && !is.null(colnames(x)))
    unique(colnames(x)[(off - 1L) %/% nrow(x) + 1L])
  stop(sprintf("'%s' must hold whole numbers (counts) for the Poisson model; %s %s not, the first %s%s",
               arg, .hv_count_of(length(off), "value"), .hv_noun(length(off), "is", "are"),
               format(x[off[1]], digits = 15),
               if (length(cols)) sprintf(" (in %s %s)", .hv_noun(length(cols), "column"),
                                         paste(cols, collapse = ", "))
               else ""), call. = FALSE)
}

# Stops when one of the nodes `which` lacks the parameters of its density,
# with the error inference gives.
.hv_check_densities <- function(network, word, which) {
  facts <- .hv_model_row(word)
  # with a variance per category, every one of them must be positive
  perCategory <- facts$categoryParameters > 1L
  variance <- facts$variance || perCategory
  names <- .hv_node_names(network)
  # a slot that is not one entry per node is not read at all
  betas <- if (length(network@betas) == length(names)) network@betas else list()
  sigmas <- if (length(network@sigmas) == length(names)) network@sigmas else numeric(0)
  for (v in which) {
    b <- if (length(betas) >= v) betas[[v]]
    s <- if (!length(b)) NA_real_
         else if (perCategory) min(if (length(network@variances) == length(names))
                                     .hv_category_variances(network, v, length(b)) else NA_real_)
         else if (length(sigmas) >= v) sigmas[v] else NA_real_
    if (!length(b) || (variance && !isTRUE(s > 0)))
      stop(sprintf(if (variance) "node %s has no mean or no positive variance: its density is undefined"
                   else "node %s has no means: its density is undefined", names[v]),
           call. = FALSE)
  }
  invisible(which)
}

# The rule of a search on n observations with `count` categories: at least
# as many observations as categories and at least two in all (one leaves
# every variance at 0), or it is refused; fewer than two per category and
# it warns, since a category may then rest on a single observation, its
# mean on one value and the variance on next to nothing.
.hv_check_rows_per_category <- function(n, count) {
  if (n < count || n < 2)
    stop(sprintf("'data' has %s, fewer than %s: a search needs at least %d observations, and two per category (%d) to estimate every category",
                 .hv_count_of(n, "observation"),
                 if (n < count) sprintf("the %d categories asked for in 'numCategories'", count)
                 else "two", max(count, 2L), 2L * count), call. = FALSE)
  if (n < 2 * count)
    warning(sprintf("'data' has %s, fewer than two per category for the %d categories asked for in 'numCategories': categories may rest on single observations and variances collapse, so the networks are not to be trusted; use at least %d observations or fewer categories",
                    .hv_count_of(n, "observation"), count, 2L * count), call. = FALSE)
  invisible(n)
}

# Stops unless the nodes `parents` all come before node `i` in an order of
# the network's graph, that is, none of them descends from `i`: with them
# as its parents the graph would have a cycle.  The descendants are
# gathered breadth first, each node once.
.hv_check_parents_before <- function(network, i, parents) {
  if (!length(parents))
    return(invisible(parents))
  edges <- network@parents
  n <- length(edges)
  from <- as.integer(unlist(edges))
  to <- rep.int(seq_len(n), lengths(edges))
  children <- split(to, factor(from, levels = seq_len(n)))
  below <- logical(n)
  queue <- i
  while (length(queue)) {
    next_ <- unique(unlist(children[queue], use.names = FALSE))
    next_ <- next_[!below[next_]]
    below[next_] <- TRUE
    queue <- next_
  }
  late <- parents[below[parents]]
  if (length(late)) {
    names <- .hv_node_names(network)
    stop(sprintf("'parents' must come before 'node' in an order of the network's graph: %s %s from %s, so the parent set would close a cycle",
                 paste(names[late], collapse = ", "), .hv_noun(length(late), "descends", "descend"),
                 names[i]), call. = FALSE)
  }
  invisible(parents)
}

# The network check of the module over `network` (slots, graph, tables,
# parameters), for functions that otherwise read the object in R only:
# the module reads it for no node and no observation, which raises the
# check's error.
.hv_network_checked <- function(network, arg = "network") {
  .hv_check_network(network, arg)
  n <- length(.hv_node_names(network))
  # a network of the general path: its column models here, its
  # categorical part by the module's check
  general <- .hv_is_general(network)
  if (general)
    .hv_check_general(network, arg)
  .Call(hvNodeLoglikC, if (general) .hv_categorical_part(network) else network,
        if (general) "Gaus" else .hv_network_model(network, NULL), integer(0),
        matrix(0, n, 0L), NULL)
  invisible(network)
}
