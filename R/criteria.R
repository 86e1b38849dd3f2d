# The criteria by which a search result chooses its network.  "score" is
# the search's own (its expected complete-data log-likelihood less
# complexity * log(n) / 2; higher is better).  The others rest on the
# observed-data log-likelihood of the network on all the result's rows
# (lower is better):
#   BIC = -2 observed + complexity * log(n)
#   AIC = -2 observed + 2 complexity
#   ICL = BIC + 2 entropy, the entropy (summed over the observations) of the
#         joint posterior of every node's hidden category: BIC penalised by
#         how unsure the network is of the categories it assigns.
# AIC and ICL are derived from BIC, so that a network without a BIC (above
# the exact-inference budget, or not to be trusted) has neither.

.hv_criterion_names <- c("score", "BIC", "AIC", "ICL")

# The criterion a summary chooses by: the argument, else the search's.
.hv_criterion <- function(object, criterion) {
  if (is.null(criterion))
    criterion <- attr(object, "criterion")
  if (is.null(criterion))
    return("score")
  if (!is.character(criterion) || length(criterion) != 1L ||
      !criterion %in% .hv_criterion_names)
    stop("'criterion' must be \"score\", \"BIC\", \"AIC\" or \"ICL\"", call. = FALSE)
  criterion
}

# What each row of a figures table costs under `criterion`, smaller being
# better (NA where the figure is missing).
.hv_costs_of <- function(tab, criterion) {
  if (criterion == "score") -tab$score else tab[[criterion]]
}

# What a parameter costs under `criterion` on `n` observations: 2 for AIC,
# log(n) for BIC (and ICL, which builds on it).
.hv_penalty <- function(criterion, n) if (identical(criterion, "AIC")) 2 else log(n)

# The BIC of networks of observed log-likelihoods `observed` and
# complexities `cx` on `n` observations.
.hv_bic <- function(observed, cx, n) -2 * observed + cx * .hv_penalty("BIC", n)

# The AIC and ICL columns of a figures table with complexities `cx`, BICs
# `bic` on `n` observations and entropies `entropy` (NA when not computed).
.hv_derived_criteria <- function(cx, bic, n, entropy) {
  list(AIC = bic - cx * log(n) + 2 * cx, ICL = bic + 2 * entropy)
}

# The entropy of the hidden categories' posterior on `data` (one row per
# observation, columns named after the nodes; of networks whose columns
# carry models of their own, the rows as .hv_general_data holds them),
# summed over the rows, for every network of `nets`: NA for a network
# above the exact-inference budget or that cannot be scored.
.hv_entropies <- function(nets, data, word) {
  out <- rep(NA_real_, length(nets))
  if (!length(nets))
    return(out)
  general <- identical(word, .hv_general_word)
  over <- if (general) logical(length(nets)) else .hv_exact_plans(nets, word)$over
  for (k in which(!over)) {
    out[k] <- tryCatch({
      # a one-category network is certain of its categories
      if (all(lengths(nets[[k]]@categories) == 1L)) 0
      else if (general) .hv_general_entropy(nets[[k]], data)
      else sum(.Call(hvInferenceC, nets[[k]], word,
                     .hv_module_samples(data, .hv_node_columns(nets[[k]], data)), "entropy"))
    }, error = function(e) NA_real_)
  }
  out
}

# The figures `fig` of the networks `nets` (their rows in order) with the
# ICL of every row that has a BIC but no ICL computed on `data`.
.hv_fill_icl <- function(fig, nets, data, word) {
  todo <- which(is.finite(fig$BIC) & is.na(fig$ICL))
  if (!length(todo) || is.null(data))
    return(fig)
  if (identical(word, .hv_general_word))
    data <- .hv_general_data(data, nets[[1]]@columns)
  fig$ICL[todo] <- fig$BIC[todo] + 2 * .hv_entropies(nets[todo], data, word)
  fig
}

# The figures of a search result with its ICL filled in when `criterion`
# is "ICL" (computed on the kept data; stored when the search itself chose
# by ICL).
.hv_figures_for <- function(object, criterion) {
  fig <- .hv_result_figures(object)
  if (criterion != "ICL")
    return(fig)
  model <- attr(object, "model")
  .hv_fill_icl(fig, unclass(object), attr(object, "data"),
               if (identical(model, .hv_general_word)) model
               else .hv_named_word(model, attr(object, "variance")))
}

# `object` (a search result) with the ICL of its networks stored in its
# figures when it chooses by ICL.
.hv_keep_icl <- function(object) {
  if (!identical(attr(object, "criterion"), "ICL"))
    return(object)
  attr(object, "figures") <- .hv_figures_for(object, "ICL")
  object
}
