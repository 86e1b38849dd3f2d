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
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"),
  maxParents = 1L, parents = list(NULL, 1L, 2L), maxCategories = 2L,
  categories = list(c("C1", "C2"), c("C1", "C2"), c("C1", "C2")),
  probabilities = list(c(0.3, 0.7),
                       list(c(0.9, 0.1), c(0.2, 0.8)),
                       list(c(0.6, 0.4), c(0.5, 0.5))),
  betas = list(c(0, 1), c(0, 1), c(0, 1)), sigmas = c(1, 1, 1))
hvMarginal(net, "C")
hvMarginal(net, c("A", "B"))
}
\keyword{models}
