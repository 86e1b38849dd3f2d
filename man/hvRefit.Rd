\name{hvRefit}
\alias{hvRefit}
\title{Refit the probability tables of a mixture network to data}
\description{
Refits every node's conditional probability table to \code{data}, parents
first.  For a node with parents, its means (and, for the Gaussian model,
its variance) are re-estimated too; the means and variances of root nodes
are kept.
}
\usage{
hvRefit(network, data, model = NULL)
}
\arguments{
  \item{network}{an \code{hvNetwork} object.}
  \item{data}{a numeric matrix or data frame, one row per observation,
    columns matched to the nodes as in \code{\link{hvPredict}}.  Rows with
    a missing value are left out with a warning; infinite values are an
    error; the Poisson and exponential models need non-negative values.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
}
\details{
A table row for a configuration of the parents that no observation supports
becomes uniform.
}
\value{
A new \code{hvNetwork} object with the refitted tables whose
\code{model} slot names the model used.
}
\seealso{\code{\link{hvSimulate}}, \code{\link{hvNodeLoglik}}}
\examples{
net <- new("hvNetwork", numnodes = 2L, nodes = c("x", "y"),
               maxParents = 1L, parents = list(NULL, 1L),
               maxCategories = 2L, categories = list(c("C1", "C2"), c("C1", "C2")),
               probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
               betas = list(c(0, 10), c(-1, 1)), sigmas = c(1, 0.5))
refit <- hvRefit(net, data.frame(x = c(0, 0, 10), y = c(-1, -1, 1)))
refit@probabilities[[1]]
}
\keyword{models}
