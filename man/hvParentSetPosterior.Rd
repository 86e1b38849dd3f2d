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
    than \code{node}; the node's own parents when missing; empty for none.
    None of them may descend from \code{node} in the network's graph (the
    set would close a cycle): every parent must come before the node in an
    order of the graph.}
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
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
flower <- unlist(iris[51, 1:4])
hvParentSetPosterior(net, "Petal.Length", observation = flower)
hvParentSetPosterior(net, "Petal.Length", parents = character(0), observation = flower)
}
\keyword{models}
