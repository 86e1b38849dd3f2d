\name{hvTables}
\alias{hvTables}
\alias{show,hvNetwork-method}
\alias{summary,hvNetwork-method}
\alias{print.summary.hvNetwork}
\title{Readable probability tables of a network}
\description{
  Renders the conditional probability tables of a network as text;
  \code{show} and \code{summary} use it to describe an \code{hvNetwork}.
}
\usage{
hvTables(network)
\S4method{show}{hvNetwork}(object)
\S4method{summary}{hvNetwork}(object, ...)
\method{print}{summary.hvNetwork}(x, ...)
}
\arguments{
  \item{network, object}{an \code{hvNetwork} or \code{kovNetwork} object
    with nested probability lists.}
  \item{x}{the result of \code{summary}.}
  \item{...}{not used.}
}
\value{
  \code{hvTables}: one character string.  Each line names the categories of
  the node's parents, in parent order, then the node's own category, the
  labels run together, a blank and the probability with six decimals.
  Every node's block after the first is headed \code{Node [i]:} with the
  node's number counted from 0.

  \code{summary}: an object of class \code{summary.hvNetwork} holding the
  model, the node count, complexity and log-likelihood, a data frame of the
  nodes with their category counts and parents, and the tables text.
}
\examples{
net <- new("hvNetwork", numnodes = 3L, nodes = c("A", "B", "C"),
  maxParents = 1L, parents = list(NULL, 1L, 2L), maxCategories = 2L,
  categories = list(c("C1", "C2"), c("C1", "C2"), c("C1", "C2")),
  probabilities = list(c(0.3, 0.7),
                       list(c(0.9, 0.1), c(0.2, 0.8)),
                       list(c(0.6, 0.4), c(0.5, 0.5))),
  betas = list(c(0, 1), c(0, 1), c(0, 1)), sigmas = c(1, 1, 1))
cat(hvTables(net))
net
summary(net)
}
\keyword{models}
