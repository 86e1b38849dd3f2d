\name{hvPrior}
\alias{hvPrior}
\alias{print.hvPrior}
\title{A conjugate prior on the Gaussian parameters, for fits that cannot collapse}
\description{
  The prior that \code{\link{hvFit}}, \code{\link{hvSearch}} and
  \code{\link{hvOrderSearch}} take as \code{prior}: with it the exact EM
  fit climbs to the posterior mode instead of the maximum of the
  likelihood, and no variance can collapse onto tied or discrete values.
  It is the prior mclust users know from \code{mclust::priorControl()}, set
  the same way.
}
\usage{
hvPrior(shrinkage = 0.01, dof = 3, scale = 1)

\method{print}{hvPrior}(x, ...)
}
\arguments{
  \item{shrinkage}{\eqn{\kappa}: every category mean is normal about the
    mean of the variable's observed values with variance
    \eqn{\sigma^2/\kappa}{sigma^2 / kappa} (its category's variance over
    \code{shrinkage}).}
  \item{dof}{\eqn{\nu}: every variance is inverse-gamma with shape
    \eqn{\nu/2}{nu / 2} and scale \eqn{\zeta^2/2}{zeta^2 / 2}.}
  \item{scale}{multiplies \eqn{\zeta^2}{zeta^2}, which is
    \eqn{s^2/K^2}{s^2 / K^2}, \eqn{s^2}{s^2} the variance of the variable's
    observed values and \eqn{K} its count of categories.}
  \item{x}{an \code{hvPrior}.}
  \item{...}{ignored.}
}
\details{
  Each variable's hidden categories get a normal-inverse-gamma prior: with
  one variance per variable (\code{variance = "node"}), one inverse-gamma
  variance and \eqn{K} normal means given it; with a variance per category,
  one such pair per category.  The defaults are those of mclust's
  \code{defaultPrior} for one dimension: shrinkage 0.01, \code{dof} 3
  (\eqn{d + 2}), \eqn{\zeta^2 = s^2 / K^2}{zeta^2 = s^2 / K^2} and the mean
  of the data as the means' centre.  The M-step then gives the posterior
  mode: a category of weight \eqn{w} and weighted mean \eqn{\bar x}{xbar}
  has mean \eqn{(w\bar x + \kappa m)/(w + \kappa)}{(w xbar + kappa m) / (w + kappa)}
  (\eqn{m} the data's mean), and its variance is \eqn{\zeta^2}{zeta^2}
  plus its scatter plus \eqn{\kappa w/(w+\kappa)(\bar x - m)^2}{kappa w / (w + kappa) (xbar - m)^2},
  over \eqn{\nu + w + 3}{nu + w + 3} (a variance per category) or, summed
  over the categories, over \eqn{\nu + n + K + 2}{nu + n + K + 2} (one
  variance per variable, \eqn{n} its observed values).  Every variance
  stays above \eqn{\zeta^2/(\nu + n + K + 2)}{zeta^2 / (nu + n + K + 2)}.
  The tables and the Poisson and exponential models have no prior (a
  prior on them is refused).

  What the figures then are, as mclust reports them with
  \code{priorControl()}: the \code{observed} log-likelihood of a search,
  \code{logLik} and \code{hvFitInfo(fit)$loglik} are the log-likelihood of
  the data at the posterior mode (a penalised fit: never above the maximum
  of the likelihood), and the BIC, AIC and ICL are taken from it with the
  usual count of free parameters.  Such a BIC compares networks fitted
  under the same prior; it is not the maximum-likelihood BIC of other
  packages, and a network without the prior may have a lower one only
  because its variance collapsed.  The EM climbs the log-posterior
  (log-likelihood plus the log density of the prior): the trace of
  \code{\link{hvFitInfo}}, the final figure of each start and the choice
  among starts are the log-posterior, and the log-likelihood may fall
  slightly along the way.  The one-category baseline of a search over
  several counts is fitted at its mode too.  The prior is off by default:
  without it every figure is the maximum-likelihood one.
}
\value{\code{hvPrior}: a list of class \code{"hvPrior"} with
  \code{shrinkage}, \code{dof} and \code{scale}.}
\seealso{\code{\link{hvSearch}} (section Warnings: networks whose
  variance collapses get no BIC), \code{\link{hvFit}}}
\examples{
hvPrior()
set.seed(1)
# mtcars' discrete columns collapse every network of 2 and 3 categories
# without it; with it the count and structure are chosen by BIC
res <- hvSearch(mtcars, numCategories = 1:3, prior = hvPrior(), progress = FALSE)
summary(res)$counts
}
