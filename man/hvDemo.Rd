\name{hvDemo}
\alias{hvDemo}
\title{Demonstration: structure search on the iris measurements}
\description{
  Runs \code{\link{hvSearch}} on the four measurements of
  \code{\link[datasets]{iris}} with a Gaussian mixture of 3 hidden
  categories per variable and at most 2 parents per variable, on the
  defaults otherwise (its EM runs until it settles, after about 43
  iterations on these data), and prints the networks found and the
  structure chosen.
}
\usage{
hvDemo()
}
\value{The \code{"hvSearchResult"}, invisibly.}
\examples{
\donttest{hvDemo()}
}
\keyword{models}
