\name{hvFit}
\alias{hvFit}
\alias{hvFitInfo}
\alias{print.hvFitInfo}
\title{Maximum-likelihood fit of a mixture network's parameters by exact EM}
\description{
Fits every conditional probability table and every node's parameters of
\code{network} to \code{data} by exact EM for the network's own structure,
using every observed value: a row with missing values counts with the
values it has.  \code{hvFitInfo} tells how the fit ended.
}
\usage{
hvFit(network, data, starts = 0L, tol = 1e-8, maxIter = 1000L, model = NULL,
      accelerate = FALSE, progress = interactive(), prior = NULL, ...)

hvFitInfo(network)

\method{print}{hvFitInfo}(x, ...)
}
\arguments{
  \item{network}{an \code{hvNetwork} or \code{kovNetwork} object with
    tables, means (and, for the Gaussian model, variances): the first
    start.}
  \item{data}{a numeric matrix or data frame, one row per observation,
    columns matched to the nodes by name (else by position, one column per
    node).  Missing values (\code{NA}) are allowed; rows with no value are
    left out.  Infinite values are an error; the Poisson and exponential
    models need non-negative values.}
  \item{starts}{the number of random starts besides the network's own
    parameters (see Details); the fit of highest log-likelihood is kept,
    the network's own on ties.}
  \item{tol}{EM stops when the relative change of the observed-data
    log-likelihood from one iteration to the next is at most \code{tol}.}
  \item{maxIter}{the largest number of iterations of each start.}
  \item{model}{the observation model, as in \code{\link{hvSimulate}}.}
  \item{accelerate}{\code{TRUE} for squared extrapolation of the EM steps
    (see Details); \code{FALSE} (the default) for plain EM.}
  \item{progress}{\code{TRUE} (by default in interactive sessions) shows a
    progress bar of the EM runs when there are random \code{starts}
    (where the \pkg{cli} package is installed).}
  \item{prior}{\code{NULL} (the default) for the maximum-likelihood fit,
    or a conjugate prior on the Gaussian means and variances from
    \code{\link{hvPrior}}: the fit then climbs to the posterior mode, no
    variance collapses, and \code{loglik} is the log-likelihood at the mode
    while \code{trace} and \code{starts} are the log-posterior (see
    \code{\link{hvPrior}}).  Refused for the Poisson and exponential models.}
  \item{...}{no further arguments are taken: any is an error.}
  \item{x}{the result of \code{hvFitInfo}.}
}
\details{
Each iteration computes, for every observation, the posterior of every
node's family (the node's and its parents' hidden categories) given all
the observed values of the row, by exact inference as in
\code{\link{logLik}}; a missing value contributes no factor.  A network
whose junction tree holds more cluster states than
\code{getOption("halvik.exactBudget")} (default \code{1e5}; see
\code{\link{logLik,hvNetwork-method}}) is refused with an error, since
every iteration fills them for every observation.  The
parameters then follow in closed form: every table row from the expected
counts of its configuration; every category mean from the posterior
weights of the rows where the node is observed; the Gaussian node's one
variance from the weighted squared deviations from its category means
(with a variance per category, each category's from its own weighted
deviations).
The observed-data log-likelihood never decreases from one iteration to the
next.

With \code{accelerate = TRUE}, two EM steps are extrapolated along the
direction they take (squared extrapolation) and EM goes on from the
extrapolated parameters.  A point that is not a network (a table entry
not above 0 where EM's is, a variance, or a Poisson or exponential mean,
below its floor) is pulled back towards the plain EM step; one whose
log-likelihood is below the last accepted one is dropped for the plain EM
step.  The log-likelihoods of the trace (the accepted iterations) still
never decrease, and the fit ends at a fixed point of EM, usually in far
fewer iterations; every evaluation of the log-likelihood, a dropped one
included, counts against \code{maxIter}.

A configuration of the parents, or a category, that no observation
supports (its expected weight is 0) keeps its previous table row or
parameters: the data say nothing about it.  A Gaussian variance that
collapses (the observations of every category on single values; with a
variance per category, one category's on a single value) is
floored at \eqn{10^{-10}}{1e-10} times the variance of the node's
observed values, the bound below which a search counts a variance as
collapsed, and an exponential category mean at \eqn{10^{-10}}{1e-10}
times the node's mean; a warning names the variables, and the
log-likelihood of such a network is not to be trusted.

Random starts draw from R's generator, so \code{set.seed} reproduces
them: every table row from uniform weights, every node's category means
from observed values of the node drawn at random (positive ones for the
Poisson and exponential models), sorted, and a Gaussian node's variance
the variance of its observed values.

Observations are processed in blocks on the threads set by
\code{\link{hvThreads}}; the result does not depend on the thread count.
The memory needed is known before anything is allocated; above the
threshold of \code{\link{hvMemoryThreshold}} the user is asked first.
The fit can be interrupted.
}
\value{
\code{hvFit}: a network of the same class as \code{network}, with the
fitted tables, means and variances, valid for every function that takes a
network.  Its \code{likelihood} slot holds its observed-data
log-likelihood on \code{data} (what \code{\link{logLik}} gives), with how
the fit ended as that slot's attribute \code{"fit"}, which
\code{hvFitInfo} returns and printing the network shows.  A fit that
stops at \code{maxIter} before converging warns.

\code{hvFitInfo}: \code{NULL} for a network that \code{hvFit} did not
make, else a list of class \code{"hvFitInfo"} with elements
\code{loglik} (the observed-data log-likelihood), \code{iterations} (of
the start kept), \code{converged} (\code{TRUE} when stopped by
\code{tol}), \code{change} (the last relative change), \code{tol},
\code{maxIter}, \code{trace} (the log-likelihood before each iteration
and after the last, \code{iterations + 1} values), \code{starts} (the
final log-likelihood of each start, the network's own first), \code{best}
(the start kept), \code{floored} (the nodes whose parameters were
floored) and \code{nobs} (the observations used); for a network that
\code{\link{hvSearch}} fitted, also \code{search}, the search's own
(expected complete-data) log-likelihood of the network it found, which
later fits of that network keep, and \code{embedded = TRUE} when the
network was fitted from the fit of a network whose arcs it includes
(see \code{refine} in \code{\link{hvSearch}}); under a \code{prior},
\code{prior} (the \code{\link{hvPrior}}), and \code{trace} and
\code{starts} then hold the log-posterior.
}
\seealso{\code{\link{hvSearch}}, \code{\link{logLik}},
  \code{\link{hvRefit}} (the refit of the tables from complete rows)}
\examples{
set.seed(1)
res <- hvSearch(iris[, 1:4], numCategories = 3, progress = FALSE)
net <- res[[summary(res)$best]]
fit <- hvFit(net, iris[, 1:4])
hvFitInfo(fit)
c(search = logLik(net, iris[, 1:4]), fitted = logLik(fit, iris[, 1:4]))
# rows with missing values count with the values they have
gaps <- iris[, 1:4]
gaps[sample(length(gaps[[1]]), 30), 2] <- NA
hvFitInfo(hvFit(net, gaps, starts = 2))
}
\keyword{models}
