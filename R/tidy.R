# tidy, glance and augment for networks and search results, in the manner
# of broom's methods for mclust models.  Registered for the generics
# package's generics (which broom re-exports) when it is loaded; neither is
# required.

# One row per node and category: the coef table.
tidy.hvNetwork <- function(x, ...) .hv_coef(x)
tidy.hvSearchResult <- function(x, ...) .hv_coef(.hv_chosen(x, "x"))

# One row about the fit of a network on `data`.  "categories" is the count
# of hidden categories (the counts joined by commas when the variables'
# counts differ); "converged" is the word of the EM the network's
# parameters come from: its exact EM fit where it was fitted, else the
# search's (`settled`), else NA.
.hv_glance <- function(net, data, settled = NA) {
  ll <- if (missing(data)) logLik(net) else logLik(net, data)
  k <- lengths(net@categories)
  fitted <- attr(net@likelihood, "fit")
  converged <- if (is.null(fitted)) settled else fitted$converged
  data.frame(logLik = as.numeric(ll), AIC = stats::AIC(ll), BIC = stats::BIC(ll),
             df = attr(ll, "df"), nobs = attr(ll, "nobs"),
             categories = if (length(k) && all(k == k[1])) k[1] else paste(k, collapse = ","),
             converged = if (is.logical(converged) && length(converged) == 1L) converged else NA)
}

# Without data, the figures the network remembers of its fit.
glance.hvNetwork <- function(x, data, ...) {
  if (missing(data)) .hv_glance(x) else .hv_glance(x, data)
}

glance.hvSearchResult <- function(x, ...) {
  .hv_glance(.hv_chosen(x, "x"), .hv_kept_data(x), .hv_search_settled(x))
}

# Whether the EM of the search that found the chosen network settled
# within emIterations (for networks left as the search found them): the search's own fact, or that of the chosen
# network's count in a result of several counts; NA when unknown.
.hv_search_settled <- function(x) {
  by_count <- attr(x, "settled")
  if (!is.null(by_count)) {
    best <- summary(x)$best
    key <- if (is.na(best)) NA_character_ else as.character(.hv_net_counts(x)[best])
    return(if (key %in% names(by_count)) unname(by_count[key]) else NA)
  }
  em <- attr(x, "em")
  if (is.null(em)) NA else isTRUE(em$settled)
}

# `data` as a data frame with, for every node, its most probable category
# given the row (".category_<node>", a factor) and its value with a missing
# one filled by exact inference (".fitted_<node>").
.hv_augment <- function(net, data) {
  classes <- predict(net, data, type = "class")
  filled <- predict(net, data)
  out <- as.data.frame(data, optional = TRUE)
  nodes <- .hv_node_names(net)
  for (v in nodes)
    out[[paste0(".category_", v)]] <- classes[[v]]
  for (v in nodes) {
    value <- filled[, v]
    # a categorical column's values stay a factor of its levels
    out[[paste0(".fitted_", v)]] <- if (is.factor(value)) value else as.double(value)
  }
  out
}

augment.hvNetwork <- function(x, data = NULL, newdata = NULL, ...) {
  rows <- .hv_augment_rows(data, newdata, list(...))
  if (is.null(rows))
    stop("'data' (or 'newdata') is needed: a network keeps no observations, and augment adds columns to them",
         call. = FALSE)
  .hv_augment(x, rows)
}

augment.hvSearchResult <- function(x, data = NULL, newdata = NULL, ...) {
  rows <- .hv_augment_rows(data, newdata, list(...))
  .hv_augment(.hv_chosen(x, "x"), if (is.null(rows)) .hv_kept_data(x) else rows)
}

# The rows augment describes: `newdata` (new observations, as broom's
# methods take them) or `data`, NULL for neither.  Both, or an argument
# augment does not know (`dots`), are refused rather than ignored: a
# misspelt `newdata` would otherwise describe other rows than those asked
# for.
.hv_augment_rows <- function(data, newdata, dots) {
  if (length(dots)) {
    nm <- names(dots)
    nm <- if (is.null(nm)) rep("", length(dots)) else nm
    stop(sprintf("unknown %s for augment: %s", .hv_noun(length(dots), "argument"),
                 paste(ifelse(nzchar(nm), nm, "(unnamed)"), collapse = ", ")), call. = FALSE)
  }
  if (!is.null(data) && !is.null(newdata))
    stop("give augment 'data' or 'newdata', not both", call. = FALSE)
  if (is.null(newdata)) data else newdata
}
