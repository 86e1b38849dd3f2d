\name{hvPredict}
\alias{hvPredict}
\title{Fill in missing observations with a mixture network}
\description{
Replaces every missing value of \code{data} by the expected value of its
node under the network, given the values of the node's parents in the same
observation.
}
\usage{
hvPredict(network, data, model = NULL)
}
\arguments{
  \item{network}{an \code{hvNetwork} object.}
  \item{data}{a numeric matrix or data frame, one row per observation.
    Columns are matched to the network's nodes by name when \code{data}
    has column names (other columns are left alone), else by position, in
    which case there must be one column per node.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
}
\details{
Nodes are filled parents first, so a predicted parent value informs its
children.  A value whose parents' values are missing stays missing.  When
the network cannot predict (it lacks means or variances) \code{data} comes
back unchanged.  Infinite values are an error, and so are negative values
for the Poisson and exponential models.
}
\value{
\code{data}, of the same shape and class, with missing values in the
network's columns replaced.
}
\seealso{\code{\link{hvSimulate}}}
\examples{
net <- new("hvNetwork", numnodes = 2L, nodes = c("x", "y"),
               maxParents = 1L, parents = list(NULL, 1L),
               maxCategories = 2L, categories = list(c("C1", "C2"), c("C1", "C2")),
               probabilities = list(c(0.3, 0.7), list(c(0.9, 0.1), c(0.2, 0.8))),
               betas = list(c(0, 10), c(-1, 1)), sigmas = c(1, 0.5))
hvPredict(net, data.frame(x = c(NA, 9), y = c(1, NA)))
}
\keyword{models}
