\name{hvNodeLoglik}
\alias{hvNodeLoglik}
\title{Log-likelihoods of network nodes on data}
\description{
The expected complete-data log-likelihood of chosen nodes on \code{data}:
for each observation, the hidden category's log-probability and the log
density of the node's value, weighted by the posterior of the category
given the node's and its parents' values.
}
\usage{
hvNodeLoglik(network, data, nodes = NULL, model = NULL)
}
\arguments{
  \item{network}{an \code{hvNetwork} object.}
  \item{data}{a numeric matrix or data frame, one row per observation,
    columns matched to the nodes as in \code{\link{hvPredict}}.  Missing
    and infinite values are an error (\code{\link{hvPredict}} fills missing
    ones); the Poisson and exponential models need non-negative values.}
  \item{nodes}{the nodes, by name or by number (from 1); all nodes by
    default.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
}
\value{
A numeric vector named after the nodes, one log-likelihood per node, in the
order of \code{nodes}.  \code{NA} marks a node whose log-likelihood cannot
be computed (no means or variances, a zero variance).
}
\seealso{\code{\link{hvRefit}}}
\examples{
net <- new("hvNetwork", numnodes = 2L, nodes = c("x", "y"),
               maxParents = 1L, parents = list(NULL, 1L),
               maxCategories = 2L, categories = list(c("C1", "C2"), c("C1", "C2")),
               probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
               betas = list(c(0, 10), c(-1, 1)), sigmas = c(1, 0.5))
hvNodeLoglik(net, cbind(x = c(0, 1, 9), y = c(-1, 0, 1)))
}
\keyword{models}
