\name{hvMarginal}
\alias{hvMarginal}
\title{Marginal category distribution of network nodes}
\description{
  The probability of each hidden category of one or more nodes of a
  network, before any observation, computed exactly from the network's
  conditional probability tables.
}
\usage{
hvMarginal(network, nodes)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object.}
  \item{nodes}{node names (as in the \code{nodes} slot) or node numbers,
    counted from 1.}
}
\value{
  For one node, a numeric vector named by the node's category labels.  For
  several nodes, a list of such vectors named by the nodes.
}
\details{
  Each marginal sums the joint distribution of the node and all its
  ancestors over the ancestors' categories.  An error is raised when the
  network has no tables, or when that joint table would take more than
  4000000000 bytes.
}
\seealso{\code{\link{hvJoint}} for the joint distribution of several
  nodes, \code{\link{hvProb}} for a single probability.}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
hvMarginal(net, "Petal.Width")
hvMarginal(net, c("Sepal.Length", "Sepal.Width"))
}
\keyword{models}
