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

# Nodes of `net` whose observations collapsed onto their category means: a
# Gaussian variance of 0 or below `tol` times the node's scale (the data's
# variance when `scale` gives it, else the largest squared mean: rounding
# leaves such variances at 1e-31 rather than 0), or an exponential category
# mean of 0.  Their density is unbounded, so the network's likelihood means
# nothing.  With a variance per category, a category whose variance the fit
# held at its floor (1e-10 of the variance of the node's values) collapsed:
# the likelihood is bounded there, but only by the floor.
.hv_collapsed <- function(net, scale = NULL, tol = 1e-10) {
  nodes <- .hv_node_names(net)
  # the general path's M-step keeps every variance above its floor
  if (.hv_is_general(net))
    return(character(0))
  word <- .hv_network_model(net, NULL)
  if (word %in% c("Gaus", "Vgaus")) {
    s <- if (word == "Gaus") net@sigmas else
      vapply(seq_along(nodes), function(i) {
        v <- .hv_category_variances(net, i, length(net@betas[i][[1]]))
        if (length(v) && !anyNA(v)) min(v) else Inf
      }, numeric(1))
    if (length(s) != length(nodes))
      return(character(0))
    # With a variance per category, the variance of the values the floor is
    # taken from is at most the largest category variance plus the largest
    # squared distance between means, itself below 4 max(beta^2).
    if (is.null(scale))
      scale <- vapply(seq_along(nodes), function(i) {
        b <- suppressWarnings(as.numeric(net@betas[i][[1]]))
        v <- if (word == "Vgaus") .hv_category_variances(net, i, length(b)) else NULL
        if (!length(b) || !all(is.finite(b)) || anyNA(v)) 0
        else if (word == "Vgaus") max(v) + 4 * max(b^2) else max(b^2)
      }, numeric(1))
    else scale <- scale[nodes]
    return(nodes[which(s <= tol * scale)])
  }
  if (word == "Exp") {
    zero <- vapply(seq_along(nodes), function(i) {
      b <- net@betas[i][[1]]
      length(b) > 0L && is.numeric(b) && any(b <= 0, na.rm = TRUE)
    }, logical(1))
    return(nodes[zero])
  }
  character(0)
}

# Why a network's log-likelihood is missing or not to be trusted, or NULL.
.hv_loglik_reason <- function(net) {
  collapsed <- .hv_collapsed(net)
  value <- .hv_loglik_value(net@likelihood[1])
  if (length(collapsed))
    return(.hv_collapse_text(.hv_network_model(net, NULL), collapsed))
  if (is.na(value)) {
    given <- attr(net@likelihood, "reason")
    return(if (is.character(given)) given else "the log-likelihood could not be computed")
  }
  NULL
}

# The warning of a search whose networks hold collapsed variables.
.hv_warn_collapsed <- function(nets, data, word, observed = data) {
  if (!length(nets) || word == "Pois")
    return(invisible())
  # Column by column: apply would copy the whole matrix first.
  scale <- vapply(seq_len(ncol(data)), function(k) stats::var(data[, k]), numeric(1))
  # a column with fewer than two values has no spread to compare with
  scale[is.na(scale)] <- 0
  names(scale) <- colnames(data)
  hit <- lapply(nets, .hv_collapsed, scale = scale)
  vars <- unique(unlist(hit))
  if (!length(vars))
    return(invisible())
  vars <- colnames(data)[colnames(data) %in% vars]
  # counted on the user's values (`observed`), not on rows the search
  # completed by prediction
  distinct <- vapply(vars, function(v) {
    values <- observed[, v]
    length(unique(values[!is.na(values)]))
  }, integer(1))
  # With a variance per category one category on a value repeated many
  # times is enough, whatever the count of distinct values.
  advice <- if (word == "Vgaus")
    paste0("a category holds little more than one repeated value; use fewer categories or ",
           "one variance per node (variance = \"node\"), and leave out variables that are ",
           "constant or discrete")
  else
    "use fewer categories than a variable has distinct values, or leave out variables that are discrete"
  warning(sprintf(paste0(
    "%s in %d of the %s found (distinct values: %s), ",
    "so their log-likelihoods and scores are not to be trusted; %s"),
    .hv_collapse_text(word, vars), sum(lengths(hit) > 0L),
    .hv_count_of(length(nets), "network"),
    paste(sprintf("%s %d", vars, distinct), collapse = ", "), advice), call. = FALSE)
  invisible()
}

# What collapsed in the variables `vars` of a network of the model with
# word `word`.
.hv_collapse_text <- function(word, vars) {
  vars <- paste(vars, collapse = ", ")
  switch(word,
    Gaus = sprintf("the variance of %s collapsed to 0", vars),
    Vgaus = sprintf("a category variance of %s collapsed to its floor (1e-10 of the data's variance)",
                    vars),
    sprintf("a category mean of %s collapsed to 0", vars))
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
  if (length(off))
    stop(sprintf("'%s' must hold whole numbers (counts) for the Poisson model; %s %s not, the first %s",
                 arg, .hv_count_of(length(off), "value"), .hv_noun(length(off), "is", "are"),
                 format(x[off[1]], digits = 15)), call. = FALSE)
  invisible(x)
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
  .Call(hvNodeLoglikC, network, .hv_network_model(network, NULL), integer(0),
        matrix(0, n, 0L), NULL)
  invisible(network)
}
