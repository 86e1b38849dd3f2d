# What a network remembers of the data it was fitted to: the observation
# count and the observed-data log-likelihood there, never the data.  So
# logLik, AIC, BIC, nobs and glance of a network answer without data; given
# data, they compute on it.
#
# A network fitted by exact EM holds both in its fit's facts (hvFitInfo).
# The one-category baseline, its own maximum-likelihood fit in closed form,
# holds them as the attribute "observed" of its "likelihood" slot.  A
# network made by hand, left as a search found it (refine = FALSE) or saved
# before networks remembered holds neither and asks for data.  A network changed by hand keeps its record, which
# then is that of the network it was.

# The record of `net`: list(loglik, nobs), or NULL when it holds none.
.hv_fitted_to <- function(net) {
  info <- attr(net@likelihood, "fit")
  rec <- if (!is.null(info$nobs)) info[c("loglik", "nobs")] else attr(net@likelihood, "observed")
  if (!is.list(rec) || length(rec$loglik) != 1L || !is.finite(rec$loglik) ||
      length(rec$nobs) != 1L || is.na(rec$nobs))
    return(NULL)
  list(loglik = as.numeric(rec$loglik), nobs = as.integer(rec$nobs))
}

# `net`, which holds no fit of its own, remembering its observed
# log-likelihood `loglik` on `nobs` observations.
.hv_remember <- function(net, loglik, nobs) {
  attr(net@likelihood, "observed") <- list(loglik = as.numeric(loglik), nobs = as.integer(nobs))
  net
}

# The record of `object`, or the error of a network that holds none.
.hv_record_needed <- function(object, what) {
  rec <- .hv_fitted_to(object)
  if (is.null(rec))
    stop(sprintf("'data' is needed: this network remembers no fit (it was not fitted: made by hand, left as the search found it, or saved before networks kept their figures), so %s must be computed on data, as in %s",
                 what, "logLik(network, data)"), call. = FALSE)
  rec
}

# logLik of a network without data: its remembered figure.
.hv_logLik_remembered <- function(object, model) {
  rec <- .hv_record_needed(object, "its log-likelihood")
  .hv_check_network(object, "object")
  structure(rec$loglik, df = .hv_df(object, .hv_network_model(object, model)),
            nobs = rec$nobs, class = "logLik")
}

# update(network, data = ) fits the network again on `data` by exact EM
# from its own parameters; further arguments go to hvFit.
update.hvNetwork <- function(object, data, ...) {
  if (missing(data))
    stop("'data' is needed: update(network, data = ) refits the network on them (a network keeps no observations)",
         call. = FALSE)
  hvFit(object, data, ...)
}
