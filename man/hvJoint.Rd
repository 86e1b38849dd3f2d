\name{hvJoint}
\alias{hvJoint}
\title{Joint category distribution of network nodes}
\description{
  The joint distribution of the hidden categories of several nodes,
  optionally together with all their ancestors.
}
\usage{
hvJoint(network, nodes, ancestors = FALSE)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object.}
  \item{nodes}{distinct node names or node numbers (counted from 1).}
  \item{ancestors}{if \code{TRUE}, the distribution also covers every
    ancestor of the nodes.}
}
\value{
  An array with one dimension per node, named by the node names and the
  category labels; its entries sum to 1 when the tables are distributions.
  With \code{ancestors = FALSE} the dimensions follow \code{nodes}.  With
  \code{ancestors = TRUE} they follow the order in which the module builds
  the table: the ancestors (each after its own ancestors), then the
  requested nodes that are not ancestors of other requested nodes.
}
\details{
  With \code{ancestors = FALSE} an error is raised when the joint table over
  the nodes and their ancestors would take more than 4000000000 bytes; with
  \code{ancestors = TRUE} no such limit applies, and a very large table makes
  the module ask before allocating it.
}
\seealso{\code{\link{hvMarginal}}, \code{\link{hvAncestors}}.}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
hvJoint(net, c("Petal.Width", "Sepal.Length"))
hvJoint(net, "Petal.Width", ancestors = TRUE)
}
\keyword{models}
