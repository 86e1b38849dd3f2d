\name{hvSimulate}
\alias{hvSimulate}
\title{Draw observations from a mixture network}
\description{
Draws \code{n} independent observations from a network: hidden categories
from the network's conditional probability tables, parents first, then one
value per node from the node's distribution for its category.
}
\usage{
hvSimulate(network, n, model = NULL)
}
\arguments{
  \item{network}{an \code{hvNetwork} object (or a
    \code{kovNetwork} object carrying means and variances).}
  \item{n}{number of observations, a single non-negative whole number.}
  \item{model}{the distribution of the observations: \code{"gaussian"},
    \code{"poisson"} or \code{"exponential"} (or the words \code{"Gaus"},
    \code{"Pois"}, \code{"Exp"}).  By default the network's \code{model}
    slot, or Gaussian for objects without one.}
}
\details{
Draws come from R's random number generator, so \code{set.seed()}
reproduces them.
}
\value{
A numeric matrix with \code{n} rows, one per observation, and one column
per node, named after the network's nodes: the module's sampler as it
is, in the matrix the module's other routines take.
\code{simulate(network, nsim)}, R's generic, gives the same draws as a
data frame with a \code{"seed"} attribute, as \code{simulate} methods
do.  An error is raised when the
network lacks the means, variances or tables that sampling needs.
}
\seealso{\code{\link{hvPredict}}, \code{\link{hvRefit}},
  \code{\link{hvNodeLoglik}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
x <- hvSimulate(net, 5)
x
}
\keyword{distribution}
