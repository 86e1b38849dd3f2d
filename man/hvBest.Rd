\name{hvBest}
\alias{hvBest}
\title{The chosen network of a search}
\description{
  The network a search result chooses: the one its summary marks, by the
  search's criterion or by the one given.
}
\usage{
hvBest(fit, criterion = NULL)
}
\arguments{
  \item{fit}{a result of \code{\link{hvSearch}} or \code{\link{hvOrderSearch}}.}
  \item{criterion}{\code{"score"}, \code{"BIC"}, \code{"AIC"} or \code{"ICL"} (see
    \code{\link{hvSearch}}); \code{NULL} takes the search's own.}
}
\value{An \code{"hvNetwork"} object: \code{fit[[summary(fit, criterion)$best]]}.}
\seealso{\code{\link{hvSearch}}, \code{\link{hvNetwork-methods}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 1)
net <- hvBest(fit, criterion = "BIC")
net
}
\keyword{models}
