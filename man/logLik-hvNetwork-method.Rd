\name{logLik-hvNetwork-method}
\alias{logLik,hvNetwork-method}
\alias{logLik,kovNetwork-method}
\alias{nobs,hvNetwork-method}
\alias{nobs,kovNetwork-method}
\alias{nobs.hvSearchResult}
\alias{update.hvNetwork}
\title{Observed-data log-likelihood of a mixture network}
\description{
The log-likelihood of a network given observations, summed over every
configuration of the hidden categories: the number that AIC, BIC and other
packages' model comparisons use.  A fitted network remembers the
observation count and the log-likelihood of the data it was fitted to
(not the data), so that \code{logLik(net)}, \code{AIC(net)},
\code{BIC(net)} and \code{nobs(net)} answer without data; given data, they
compute on them.  \code{update(net, data = )} fits the network again.
}
\usage{
\S4method{logLik}{hvNetwork}(object, data, perObservation = FALSE, model = NULL, ...)
\S4method{nobs}{hvNetwork}(object, data, ...)
\method{nobs}{hvSearchResult}(object, ...)
\method{update}{hvNetwork}(object, data, ...)
}
\arguments{
  \item{object}{an \code{hvNetwork} (or \code{kovNetwork}) object; for
    \code{nobs} also a search result (\code{\link{hvSearch}}).}
  \item{data}{a numeric matrix or data frame, one row per observation,
    columns matched to the nodes as in \code{\link{hvPredict}}.  Missing
    values are allowed.  Left out, \code{logLik} and \code{nobs} give the
    figures the network remembers of the data it was fitted to (see
    Details); \code{update} needs it.}
  \item{perObservation}{\code{TRUE} for each observation's log-likelihood
    instead of their sum.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
  \item{\dots}{not used (an argument given there is an error that names it); for \code{update}, arguments of
    \code{\link{hvFit}} (\code{starts}, \code{tol}, \code{maxIter},
    \code{accelerate}).}
}
\details{
Each observation's likelihood is the sum, over all configurations of the
nodes' hidden categories, of the configuration's probability under the
network's tables times the density of every observed value given its
node's category: the Gaussian density, the Poisson probability (values
must be whole numbers: others are refused) or the exponential density.  A missing value
contributes no factor, so an observation is scored on the values it has.
The sum is computed exactly by a junction tree over the categorical
network, in time linear in the observations; rescaling keeps values far in
the tails finite.  A network whose clusters would need more memory than
the allocator grants without asking is refused with an error that gives
its width.

The work per observation is the number of cluster states: the category
combinations of all the junction tree's clusters, which grows
exponentially with the network's width.  A network with more cluster
states than \code{getOption("halvik.exactBudget")} (default \code{1e5})
is refused with an error that gives its cluster states, width and largest
cluster, so that a wide network cannot hang the session; set
\code{options(halvik.exactBudget = )} to a larger number (\code{Inf}
for no limit) to run it anyway.  The same budget bounds
\code{\link{hvPosterior}}, \code{predict}, \code{\link{hvFit}} and the
observed figures and refits of \code{\link{hvSearch}}.

What a network remembers: a network fitted by exact EM
(\code{\link{hvFit}}, or the fits of \code{\link{hvSearch}} and
\code{\link{hvOrderSearch}}) keeps the observation count and the
observed-data log-likelihood of its fit (see \code{\link{hvFitInfo}}); the
one-category baseline of several counts keeps its closed-form figures.
Without \code{data}, \code{logLik} and \code{nobs} give these.  A network
made by hand, read by the module's readers, left as the search found it
(\code{refine = FALSE}), refitted by
\code{\link{hvRefit}} or saved before networks kept these figures has none
and asks for data; it is otherwise used as before.  A network whose slots
were changed by hand keeps the figures of the network it was.

\code{update(net, data = )} is \code{hvFit(net, data, ...)}: exact EM
from the network's own parameters on \code{data}.

The log-likelihood stored in a network found by \code{\link{hvSearch}}
(its \code{likelihood} slot) is the search's own criterion, not this
observed-data value.
}
\value{
\code{update}: the refitted network, as \code{\link{hvFit}} returns it.

\code{logLik}: an object of class \code{"logLik"} with attributes
\code{df}, the network's number of free parameters (its complexity), and
\code{nobs}, the number of observations with at least one value, so that
\code{AIC()} and \code{BIC()} apply; with \code{perObservation = TRUE} a
numeric vector with one value per row of \code{data}.

\code{nobs}: the number of rows of \code{data} with at least one value in
the network's columns (without \code{data}, that of its fit); for a search result, the number of observations
the search used.
}
\seealso{\code{\link{hvPosterior}}, \code{\link{predict,hvNetwork-method}},
  \code{\link{hvSearch}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[length(fit)]]
ll <- logLik(net, iris[, 1:4])
ll
logLik(net)   # the same figure, remembered from the fit
c(AIC = AIC(net), BIC = BIC(net), nobs = nobs(net))
half <- update(net, data = iris[1:75, 1:4])
BIC(ll)
head(logLik(net, iris[, 1:4], perObservation = TRUE))
}
\keyword{models}
