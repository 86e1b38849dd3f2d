\name{tidy.hvNetwork}
\alias{tidy.hvNetwork}
\alias{tidy.hvSearchResult}
\alias{glance.hvNetwork}
\alias{glance.hvSearchResult}
\alias{augment.hvNetwork}
\alias{augment.hvSearchResult}
\title{Networks and search results as data frames, in the manner of broom}
\description{
  Methods for the \code{tidy}, \code{glance} and \code{augment} generics
  of the generics package, which broom re-exports.  They are registered
  when that package is loaded; halvik does not require it.  A search
  result answers for its chosen network (\code{\link{hvBest}}) on the
  observations the search used.
}
\usage{
\method{tidy}{hvNetwork}(x, ...)
\method{tidy}{hvSearchResult}(x, ...)
\method{glance}{hvNetwork}(x, data, ...)
\method{glance}{hvSearchResult}(x, ...)
\method{augment}{hvNetwork}(x, data = NULL, newdata = NULL, ...)
\method{augment}{hvSearchResult}(x, data = NULL, newdata = NULL, ...)
}
\arguments{
  \item{x}{an \code{"hvNetwork"} object or a search result
    (\code{\link{hvSearch}}).}
  \item{data}{observations, one row each and a column per node (named after
    the nodes); for a search result \code{NULL} takes the observations it
    used.  \code{glance} of a network without \code{data} reports the
    figures the network remembers of its fit (see
    \code{\link{logLik,hvNetwork-method}}); \code{augment} of a network
    needs \code{data} or \code{newdata}.}
  \item{newdata}{for \code{augment}, new observations in place of
    \code{data} (give one of the two).}
  \item{\dots}{for \code{augment}, refused (an argument it does not
    know is an error, so that a misspelt \code{newdata} is not ignored);
    otherwise ignored.}
}
\value{
  \code{tidy}: the table of \code{coef}, one row per node and hidden
  category (\code{node}, \code{category}, \code{probability}, \code{mean}
  and, for the Gaussian model, \code{variance}).

  \code{glance}: one row with \code{logLik} (the observed-data
  log-likelihood), \code{AIC}, \code{BIC}, \code{df} (free parameters),
  \code{nobs}, \code{categories} (the count of hidden categories, or the
  variables' counts joined by commas) and \code{converged}: whether the EM
  the network's parameters come from converged: its exact EM fit
  (\code{\link{hvFitInfo}}) when it was fitted; else, for a search result
  (\code{refine = FALSE}), whether the search that found the chosen
  network settled before \code{emIterations} (\code{TRUE} for the
  one-category baseline, in closed form); else \code{NA}.

  \code{augment}: \code{data} (or \code{newdata}) as a data frame with, for every node
  \code{v}, the row's most probable hidden category of \code{v}
  (\code{.category_v}, a factor with the node's category labels) and its
  value with a missing one filled by exact inference (\code{.fitted_v}).
}
\seealso{\code{\link{hvNetwork-methods}}, \code{\link{hvPosterior}}}
\examples{
if (requireNamespace("generics", quietly = TRUE)) {
  set.seed(1)
  fit <- hvSearch(faithful, numCategories = 1:3)
  generics::glance(fit)
  head(generics::augment(fit))
  generics::tidy(fit)
}
}
\keyword{models}
