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
    ones); the Poisson and exponential models need non-negative values, the
    Poisson model whole numbers.}
  \item{nodes}{the nodes, by name or by number (from 1); all nodes by
    default.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
}
\value{
A numeric vector named after the nodes, one log-likelihood per node, in the
order of \code{nodes}.  A network in which some node lacks its means or
has a variance of 0 is an error, as in \code{\link{logLik}}: a node's
figure rests on its parents' posteriors, so none is defined then.
}
\seealso{\code{\link{hvRefit}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
hvNodeLoglik(net, iris[, 1:4])
hvNodeLoglik(net, iris[iris$Species == "setosa", 1:4], nodes = "Petal.Length")
}
\keyword{models}
