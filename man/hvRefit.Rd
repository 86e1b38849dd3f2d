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
    error, and so is data without a complete row; the Poisson and
    exponential models need non-negative values, the Poisson model whole
    numbers.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
}
\details{
A table row for a configuration of the parents that no observation supports
becomes uniform.
}
\value{
A new \code{hvNetwork} object with the refitted tables whose
\code{model} slot names the model used.  Its \code{likelihood} slot holds
the refitted network's own expected complete-data log-likelihood on
\code{data} (the figure a search stores, the sum of
\code{\link{hvNodeLoglik}}), not the old network's; \code{NA}, with the
reason as attribute \code{"reason"}, when a node's cannot be computed
(for instance a variance of 0).
}
\seealso{\code{\link{hvSimulate}}, \code{\link{hvNodeLoglik}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
setosa <- iris[iris$Species == "setosa", 1:4]
refit <- hvRefit(net, setosa)
hvMarginal(refit, "Petal.Length")
refit@likelihood   # its own log-likelihood on the refitting data
}
\keyword{models}
