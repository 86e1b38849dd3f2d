\name{hvPosterior}
\alias{hvPosterior}
\alias{predict,hvNetwork-method}
\alias{predict,kovNetwork-method}
\title{Hidden categories and predictions given every observed value}
\description{
\code{hvPosterior} gives, for every observation, the posterior
probability of each hidden category of each node given all observed values
of the observation.  The \code{predict} method fills missing values with
their posterior means, gives the most probable categories, or the
posteriors.
}
\usage{
hvPosterior(network, data, model = NULL)
\S4method{predict}{hvNetwork}(object, newdata, type = c("response", "class", "posterior"),
        method = c("exact", "parents"), model = NULL, ...)
}
\arguments{
  \item{network, object}{an \code{hvNetwork} (or \code{kovNetwork}) object.}
  \item{data, newdata}{a numeric matrix or data frame, one row per
    observation, columns matched to the nodes as in \code{\link{hvPredict}}.
    Missing values are allowed.}
  \item{type}{\code{"response"}: \code{newdata} with every missing value in
    the network's columns replaced by its posterior mean given all observed
    values of its row; \code{"class"}: each node's most probable hidden
    category (1-based); \code{"posterior"}: as \code{hvPosterior}.}
  \item{method}{\code{"exact"} conditions on every observed value of the
    row; \code{"parents"} gives exactly what \code{\link{hvPredict}} gives
    (the values of a node's parents only) and only with
    \code{type = "response"}.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
  \item{\dots}{not used.}
}
\details{
The posteriors come from the same exact computation as
\code{\link{logLik,hvNetwork-method}}, under the same bound
\code{getOption("halvik.exactBudget")} on its cluster states.  Missing values are marginalised,
so an observation with no value gets the prior of every node.  An
observation that is impossible under the network (likelihood 0) gets
\code{NaN} posteriors, \code{NA} classes and keeps its missing values.
}
\value{
\code{hvPosterior}: a list named by node; element \code{v} is a matrix with
one row per observation and one column per category of \code{v}, whose
rows sum to 1.

\code{predict}: for \code{"response"} \code{newdata} of the same shape and
class, for \code{"class"} a data frame with one row per observation and
one factor per node whose levels are the node's category labels (those of
\code{coef}, \code{hvMarginal} and \code{hvPosterior}: \code{"C1"},
\code{"C2"}, \dots), for \code{"posterior"} the list of
\code{hvPosterior}.
}
\seealso{\code{\link{logLik,hvNetwork-method}}, \code{\link{hvPredict}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[length(fit)]]
post <- hvPosterior(net, iris[, 1:4])
head(post$Petal.Length)
table(predict(net, iris[, 1:4], type = "class")[, "Petal.Length"], iris$Species)

x <- iris[, 1:4]
x[c(3, 60, 120), "Sepal.Length"] <- NA
cbind(exact = predict(net, x)[c(3, 60, 120), "Sepal.Length"],
      parents = predict(net, x, method = "parents")[c(3, 60, 120), "Sepal.Length"],
      true = iris[c(3, 60, 120), "Sepal.Length"])
}
\keyword{models}
