\name{hvPredict}
\alias{hvPredict}
\title{Fill in missing observations with a mixture network}
\description{
Replaces every missing value of \code{newdata} by the expected value of its
node under the network, given the values of the node's parents in the same
observation.
}
\usage{
hvPredict(network, newdata, model = NULL, data)
}
\arguments{
  \item{network}{an \code{hvNetwork} object.}
  \item{newdata}{a numeric matrix or data frame, one row per observation.
    Columns are matched to the network's nodes by name when \code{newdata}
    has column names (other columns are left alone; a node's name must
    name one column only), else by position, in which case there must be
    one column per node.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
  \item{data}{the old name of \code{newdata}: still accepted, with a
    deprecation warning.}
}
\details{
Nodes are filled parents first, so a predicted parent value informs its
children.  A value whose parents' values are missing stays missing.  When
the network cannot predict (it lacks means or variances) \code{newdata} comes
back unchanged.  Infinite values are an error, and so are negative values
for the Poisson and exponential models.  \code{\link[=predict,hvNetwork-method]{predict}}
fills in from every observed value of a row instead (exact inference).
}
\value{
\code{newdata}, of the same shape and class, with missing values in the
network's columns replaced.
}
\seealso{\code{\link{hvSimulate}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
x <- iris[1:6, 1:4]
x[2, "Petal.Length"] <- NA
x[5, "Sepal.Width"] <- NA
hvPredict(net, x)
}
\keyword{models}
