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
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"),
  maxParents = 1L, parents = list(NULL, 1L, 2L), maxCategories = 2L,
  categories = list(c("C1", "C2"), c("C1", "C2"), c("C1", "C2")),
  probabilities = list(c(0.3, 0.7),
                       list(c(0.9, 0.1), c(0.2, 0.8)),
                       list(c(0.6, 0.4), c(0.5, 0.5))),
  betas = list(c(0, 1), c(0, 1), c(0, 1)), sigmas = c(1, 1, 1))
hvProb(net, c("A", "C"), c("C2", "C1"))
hvProb(net, 3, 2)
}
\keyword{models}
