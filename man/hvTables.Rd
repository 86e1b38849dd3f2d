\name{hvTables}
\alias{hvTables}
\title{Readable probability tables of a network}
\description{
  Renders the conditional probability tables of a network as text, in the
  module's own form; printing a network shows them as labelled tables
  instead (see \code{\link{show,hvNetwork-method}}).
}
\usage{
hvTables(network)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object
    with nested probability lists.}
}
\value{
  \code{hvTables}: one character string.  Each line names the categories of
  the node's parents, in parent order, then the node's own category, the
  labels run together, a blank and the probability with six decimals.
  Every node's block after the first is headed \code{Node [i]:} with the
  node's number counted from 0.
}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
cat(hvTables(net))
}
\keyword{models}
