\name{halvik-package}
\alias{halvik-package}
\alias{halvik}
\docType{package}
\title{Mixture Bayesian networks with hidden categorical states}
\description{
  Learns, evaluates and samples mixture Bayesian networks: directed acyclic
  graphs over observed numeric variables in which every node carries a
  hidden categorical state.  The hidden states form a categorical Bayesian
  network; given its state, each observation is Gaussian, Poisson or
  exponential.
}
\details{
  \code{\link{hvSearch}} learns the best network at every complexity for a
  fixed variable order.  \code{\link{hvSimulate}}, \code{\link{hvPredict}},
  \code{\link{hvRefit}} and \code{\link{hvNodeLoglik}} use a network on
  data; \code{\link{hvMarginal}}, \code{\link{hvJoint}},
  \code{\link{hvProb}}, \code{\link{hvAncestors}},
  \code{\link{hvParentSetPosterior}} and \code{\link{hvTables}} query its
  hidden categorical part.  Networks print, plot, simulate and answer
  \code{coef}, \code{logLik} and \code{predict}
  (\code{\link{hvNetwork-methods}}); search results print, plot and
  choose a network by score or BIC.  Random draws come from R's generator,
  so \code{set.seed} reproduces every result.  The vignette
  (\code{vignette("halvik")}) walks through a whole analysis.
}
\examples{
set.seed(1)
res <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
res
plot(res)
}
\keyword{package}
