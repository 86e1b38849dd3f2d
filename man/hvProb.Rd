\name{hvProb}
\alias{hvProb}
\title{Probability of given categories of network nodes}
\description{
  The probability that the listed nodes take the given hidden categories
  together, one entry of their joint distribution.
}
\usage{
hvProb(network, nodes, categories)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object.}
  \item{nodes}{distinct node names or node numbers (counted from 1).}
  \item{categories}{one category per node, in the same order: a category
    label or a category number counted from 1.  A list or a vector.}
}
\value{A single probability.}
\seealso{\code{\link{hvJoint}}.}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
hvProb(net, c("Sepal.Length", "Petal.Width"), c("C1", "C3"))
hvProb(net, 4, 2)
}
\keyword{models}
