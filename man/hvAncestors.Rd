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
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
net
hvAncestors(net, "Petal.Width")
hvAncestors(net, c("Sepal.Width", "Petal.Length"))
}
\keyword{models}
