\name{hvParentSetPosterior}
\alias{hvParentSetPosterior}
\title{Category posteriors of a node and its parent set}
\description{
  Reads one observation as category numbers and gives the prior and
  posterior category probabilities of a node, and of the configurations of a
  parent set together with the node.
}
\usage{
hvParentSetPosterior(network, node, parents, observation)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object.}
  \item{node}{one node name or number.}
  \item{parents}{the parent set: node names or numbers, distinct and other
    than \code{node}; the node's own parents when missing; empty for none.}
  \item{observation}{a numeric vector with one value per node of the
    network, in node order or named by the nodes.  A value equal to a
    category number (counted from 1) points to that category.  Every value
    must be finite: missing values are an error.}
}
\details{
  Every node is given the category means 1, 2, \ldots and the variance 0.1,
  so that an observed value close to a category number makes that category
  almost certain.  Only the observations of the node and of its parent set
  enter the posteriors.
}
\value{
  A list with elements \code{prior} and \code{posterior} (named by the
  node's category labels) and \code{jointPrior} and \code{jointPosterior}
  (arrays over the parents, in the given order, and then the node).  The
  joint elements are \code{NULL} for an empty parent set.
}
\examples{
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"),
  maxParents = 1L, parents = list(NULL, 1L, 2L), maxCategories = 2L,
  categories = list(c("C1", "C2"), c("C1", "C2"), c("C1", "C2")),
  probabilities = list(c(0.3, 0.7),
                       list(c(0.9, 0.1), c(0.2, 0.8)),
                       list(c(0.6, 0.4), c(0.5, 0.5))),
  betas = list(c(0, 1), c(0, 1), c(0, 1)), sigmas = c(1, 1, 1))
hvParentSetPosterior(net, "B", observation = c(A = 2, B = 1.5, C = 1))
hvParentSetPosterior(net, "C", parents = character(0), observation = c(1, 1, 2))
}
\keyword{models}
