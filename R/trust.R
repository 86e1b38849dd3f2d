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
.hv_warn_collapsed <- function(nets, data, word) {
  if (!length(nets) || word == "Pois")
    return(invisible())
  # Column by column: apply would copy the whole matrix first.
  scale <- vapply(seq_len(ncol(data)), function(k) stats::var(data[, k]), numeric(1))
  names(scale) <- colnames(data)
  hit <- lapply(nets, .hv_collapsed, scale = scale)
  vars <- unique(unlist(hit))
  if (!length(vars))
    return(invisible())
  vars <- colnames(data)[colnames(data) %in% vars]
  distinct <- vapply(vars, function(v) length(unique(data[, v])), integer(1))
  warning(sprintf(paste0(
    "%s in %d of the %s found (distinct values: %s), ",
    "so their log-likelihoods and scores are not to be trusted; use fewer categories ",
    "than a variable has distinct values, or leave out variables that are discrete"),
    .hv_collapse_text(word, vars), sum(lengths(hit) > 0L),
    .hv_count_of(length(nets), "network"),
    paste(sprintf("%s %d", vars, distinct), collapse = ", ")), call. = FALSE)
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
