\name{hvAncestors}
\alias{hvAncestors}
\title{Ancestors of network nodes}
\description{
  The nodes from which the given nodes descend, through their parents.
}
\usage{
hvAncestors(network, nodes)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object.}
  \item{nodes}{node names or node numbers (counted from 1).}
}
\value{
  A character vector of node names, every node after its own ancestors and
  each once; empty when there are none.  A listed node appears only when it
  is an ancestor of another listed node.
}
\examples{
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"),
  maxParents = 1L, parents = list(NULL, 1L, 2L), maxCategories = 2L,
  categories = list(c("C1", "C2"), c("C1", "C2"), c("C1", "C2")),
  probabilities = list(c(0.3, 0.7),
                       list(c(0.9, 0.1), c(0.2, 0.8)),
                       list(c(0.6, 0.4), c(0.5, 0.5))),
  betas = list(c(0, 1), c(0, 1), c(0, 1)), sigmas = c(1, 1, 1))
hvAncestors(net, "C")
hvAncestors(net, "A")
}
\keyword{models}
