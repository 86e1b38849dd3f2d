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
per node, named after the network's nodes.  An error is raised when the
network lacks the means, variances or tables that sampling needs.
}
\seealso{\code{\link{hvPredict}}, \code{\link{hvRefit}},
  \code{\link{hvNodeLoglik}}}
\examples{
net <- new("hvNetwork", numnodes = 2L, nodes = c("x", "y"),
               maxParents = 1L, parents = list(NULL, 1L),
               maxCategories = 2L, categories = list(c("C1", "C2"), c("C1", "C2")),
               probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
               betas = list(c(0, 10), c(-1, 1)), sigmas = c(1, 0.5))
set.seed(1)
x <- hvSimulate(net, 5)
x
}
\keyword{distribution}
