# The figures of a search result, computed once when the result is made and
# kept in its "figures" attribute, one row per network: the complexity, the
# search's own log-likelihood and score, the observed-data log-likelihood
# of the network on every row of the data with its BIC, AIC and ICL
# (R/criteria.R), and what found the structure ("search", or "climb" for
# the structure climb, R/climb.R, whose networks have no search figures).
# print, summary and the criterion read them; nothing recomputes them.
#
# The search's figures come from the networks as the search left them; the
# observed ones from the networks the result holds (the same networks, or
# their refits, whose fitting gives the observed log-likelihood as it goes:
# pass it as `observed`).

# The table of `nets` (as the search found them).  `observed` holds one
# observed-data log-likelihood per network (NA where there is none),
# `nSearch` the observations the search's own figures count and `n` those
# the observed ones count; `entropy` the entropy of every network's
# posterior on those (NA where not computed: its ICL is then NA); `data`
# (the observations, columns named after the nodes) gives the scale that
# tells a collapsed parameter.  The column `collapsed` names the nodes
# whose parameter collapsed onto tied values ("" for none): such a
# network's likelihood is unbounded, or held only by the fit's floor, so
# it has no BIC (NA, as mclust gives for a singular fit), hence no AIC or
# ICL, and is chosen only when no network is without (.hv_best).
.hv_figures <- function(nets, observed, nSearch, n, entropy = NA_real_, data = NULL) {
  cx <- vapply(nets, function(net) as.integer(net@complexity[1]), integer(1))
  ll <- .hv_loglik_value(vapply(nets, .hv_search_loglik, numeric(1)))
  observed <- .hv_loglik_value(observed)
  # the data's scales: a linear mean's intercepts say nothing of its
  # column's spread, so the parameters alone would set the bound too low
  scale <- if (!is.null(data) && length(nets))
    .hv_collapse_scale(data)
  collapsed <- vapply(nets, function(net) paste(.hv_collapsed(net, scale), collapse = ", "),
                      character(1))
  bic <- .hv_bic(observed, cx, n)
  bic[nzchar(collapsed)] <- NA_real_
  climbed <- vapply(nets, function(net) isTRUE(attr(net@likelihood, "fit")$climb), logical(1))
  data.frame(complexity = cx, loglik = ll, score = ll - cx * log(nSearch) / 2,
             observed = observed, BIC = bic, .hv_derived_criteria(cx, bic, n, entropy),
             found = ifelse(climbed, "climb", "search"), collapsed = collapsed,
             stringsAsFactors = FALSE)
}

# The search's own log-likelihood of a network: kept in the fit's facts of
# a network the search fitted, else its "likelihood" slot.
.hv_search_loglik <- function(net) {
  search <- attr(net@likelihood, "fit")$search
  as.numeric(if (is.null(search)) net@likelihood[1] else search)
}

# The observed-data log-likelihood of every network of `nets` on `data`
# (a matrix, one row per observation, columns named after the nodes;
# missing values contribute nothing): one compiled pass per network on the
# search's threads.  `samples`, when given, is `data` already in the
# module's layout (one row per column of `data`), so that the search's own
# copy serves.  NA for a network that cannot be scored, and for one whose
# exact inference is above the budget (.hv_exact_plans): one warning,
# naming `who`, says which.
.hv_observed_logliks <- function(nets, data, word, samples = NULL, who = "hvSearch") {
  out <- rep(NA_real_, length(nets))
  if (!length(nets))
    return(out)
  plans <- .hv_exact_plans(nets, word)
  .hv_warn_exact_skipped(who, nets, plans, plans$over, nrow(data),
                         "their observed log-likelihood and BIC are NA, and the criterion BIC chooses among the networks that have one (by the search's score when none has)")
  keep <- which(!plans$over)
  out[keep] <- .hv_observed_run(nets[keep], data, word, samples)
  out
}

# .hv_observed_logliks on networks within the budget.
.hv_observed_run <- function(nets, data, word, samples) {
  out <- rep(NA_real_, length(nets))
  if (!length(nets))
    return(out)
  # Networks with the same nodes in the same order share one samples matrix
  # (all of one search do).
  key <- vapply(nets, function(net) paste(.hv_node_names(net), collapse = "\r"), character(1))
  for (k in unique(key)) {
    hit <- which(key == k)
    idx <- .hv_node_columns(nets[[hit[1]]], data)
    rows <- if (!is.null(samples) && identical(idx, seq_len(nrow(samples)))) samples
            else if (!is.null(samples)) samples[idx, , drop = FALSE]
            else .hv_module_samples(data, idx)
    # (a copy, were it set on doubles: the matrix is held twice here)
    if (!is.double(rows))
      storage.mode(rows) <- "double"
    out[hit] <- tryCatch(.Call(hvObservedC, unname(nets[hit]), word, rows),
                         error = function(e) vapply(nets[hit], function(net) {
                           tryCatch(.Call(hvObservedC, list(net), word, rows),
                                    error = function(e) NA_real_)
                         }, numeric(1)))
  }
  out
}

# The figures of a result: stored when it was made, else (a result saved
# before they were kept) computed from its networks and data.
.hv_result_figures <- function(object) {
  fig <- attr(object, "figures")
  if (is.data.frame(fig) && nrow(fig) == length(object)) {
    # kept before AIC and ICL were
    if (is.null(fig$AIC))
      fig[c("AIC", "ICL")] <- .hv_derived_criteria(fig$complexity, fig$BIC, attr(object, "n"),
                                                   NA_real_)
    return(fig)
  }
  data <- attr(object, "data")
  n <- attr(object, "n")
  word <- .hv_result_model(object)
  observed <- if (is.null(data)) rep(NA_real_, length(object))
              else .hv_observed_logliks(unclass(object), data, word)
  .hv_figures(unclass(object), observed, .hv_search_n(object),
              if (is.null(data)) NA_integer_ else n, data = data)
}

# What each network of a result costs under `criterion`, smaller being
# better (as .hv_best chooses, from the stored figures): its BIC, AIC or
# ICL, or minus its score; Inf where the figure is missing, and for a
# network that leans on a collapsed parameter while another does not.
.hv_result_costs <- function(object, criterion) {
  fig <- .hv_figures_for(object, criterion)
  cost <- .hv_costs_of(fig, criterion)
  # none has a BIC (exact inference on each above the budget, or every
  # one collapsed): the search's own score
  if (criterion != "score" && !any(is.finite(cost)))
    cost <- -fig$score
  cost[!is.finite(cost)] <- Inf
  .hv_sound_first(cost, fig)
}

# `cost` (one per row of the figures `fig`, smaller being better) with
# the networks that lean on a collapsed parameter out of the running
# (Inf) when some network without one has a finite cost.
.hv_sound_first <- function(cost, fig) {
  low <- .hv_is_collapsed(fig)
  if (any(low) && any(is.finite(cost[!low])))
    cost[low] <- Inf
  cost
}

# A result whose networks were replaced (res[[i]] <- network, or
# res[[i]]@slot <- value) keeps its figures true: the replaced networks'
# rows are computed again, all of them when networks were added or removed.
`[[<-.hvSearchResult` <- function(x, i, value) {
  out <- unclass(x)
  out[[i]] <- value
  .hv_replaced(x, out)
}

`[<-.hvSearchResult` <- function(x, i, value) {
  out <- unclass(x)
  out[i] <- value
  .hv_replaced(x, out)
}

# `out` (the networks of `x` after a replacement, without attributes of a
# result) as a result like `x` with its figures brought up to date.
.hv_replaced <- function(x, out) {
  same <- length(out) == length(x)
  for (k in seq_along(out))
    if (!same || !identical(out[[k]], unclass(x)[[k]]))
      .hv_check_member(out[[k]], k, x)
  keep <- attributes(x)
  keep$names <- names(out)
  keep$figures <- NULL
  attributes(out) <- keep
  fig <- attr(x, "figures")
  if (!is.data.frame(fig) || nrow(fig) != length(x) || length(out) != length(x)) {
    attr(out, "figures") <- .hv_result_figures(out)
    return(out)
  }
  nets <- unclass(out)
  changed <- which(!vapply(seq_along(nets), function(k) identical(nets[[k]], x[[k]]), logical(1)))
  if (length(changed)) {
    data <- attr(x, "data")
    n <- attr(x, "n")
    word <- .hv_result_model(x)
    observed <- if (is.null(data)) rep(NA_real_, length(changed))
                else .hv_observed_logliks(nets[changed], data, word)
    fig[changed, ] <- .hv_figures(nets[changed], observed, .hv_search_n(x),
                                  if (is.null(data)) NA_integer_ else n, data = data)
  }
  attr(out, "figures") <- fig
  out
}

# Stops unless `net`, network `k` of a result made from `x` by replacement,
# is a sound network of the result's model over columns of its data whose
# complexity counts its free parameters: the figures, print and the
# criterion read all four.
.hv_check_member <- function(net, k, x) {
  arg <- sprintf("value (network %d)", k)
  if (is.null(net))
    stop(sprintf("'x' would have no network at %d: replace networks in place or append the next one",
                 k), call. = FALSE)
  .hv_network_checked(net, arg)
  word <- .hv_result_model(x)
  own <- .hv_network_model(net, NULL)
  if (own != word)
    stop(sprintf("'%s' is a network of the %s model; this result holds networks of the %s model",
                 arg, .hv_model_row(own)$title, .hv_model_row(word)$title), call. = FALSE)
  cx <- net@complexity
  free <- .hv_df(net, word)
  if (length(cx) != 1L || is.na(cx) || cx != free)
    stop(sprintf("'%s' slot \"complexity\" must be the network's count of free parameters, %d",
                 arg, as.integer(free)), call. = FALSE)
  data <- attr(x, "data")
  lost <- setdiff(.hv_node_names(net), colnames(data))
  if (!is.null(data) && length(lost))
    stop(sprintf("'%s' has %s the result's data has no column for: %s", arg,
                 .hv_noun(length(lost), "a node", "nodes"), paste(lost, collapse = ", ")),
         call. = FALSE)
  invisible(net)
}

# Observations the search's own figures (its log-likelihood and score)
# count.
.hv_search_n <- function(object) {
  n <- attr(object, "searchRows")
  if (is.null(n)) attr(object, "n") else n
}
