\name{hvCV}
\alias{hvCV}
\alias{print.hvCV}
\alias{as.data.frame.hvCV}
\title{Cross-validated held-out log-likelihood of a network search}
\description{
k-fold cross-validation in the manner of bnlearn's \code{bn.cv}: the rows
are split into \code{k} folds at random, the search runs on all rows but
a fold's, and the network it chooses scores the fold's rows by their
observed-data log-likelihood (and, for a \code{target} column, by the
error of predicting it from the other values of each row).
}
\usage{
hvCV(data, k = 10L, ..., target = NULL, orders = FALSE, cluster = NULL,
     workerThreads = 1L)
\method{print}{hvCV}(x, ...)
\method{as.data.frame}{hvCV}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{data}{a matrix or data frame, one row per observation, as for
    \code{\link{hvSearch}}, columns with models of their own included.}
  \item{k}{the number of folds, at least 2 and at most the number of
    observations.}
  \item{\dots}{arguments of the search, by name (\code{numCategories},
    \code{maxParents}, \code{criterion}, \dots); for \code{print} and
    \code{as.data.frame}, not used.}
  \item{target}{\code{NULL} or the name of a column whose held-out values
    are predicted (by exact inference, \code{predict}) from the other
    values of their rows; a categorical column's prediction is its most
    probable level.}
  \item{orders}{\code{TRUE} runs \code{\link{hvOrderSearch}} on every fold
    instead of \code{hvSearch}.}
  \item{cluster}{where the folds' searches run: \code{NULL} (here), a
    cluster of \code{parallel::makeCluster}, \code{"future"} (the user's
    future plan) or a function(X, FUN) that returns \code{lapply(X, FUN)},
    as for \code{\link{hvSearch}}.}
  \item{workerThreads}{threads of each search on a worker.}
  \item{x}{an \code{"hvCV"} object.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}}.}
}
\details{
The folds are \code{sample(rep_len(seq_len(k), n))}, drawn from R's
generator, so \code{set.seed} reproduces them and a loop written by hand
over the same folds gives the same figures.  Each fold's search then runs
on its own random stream drawn from R's generator, so the result does not
depend on \code{cluster}.  The chosen network of each fold is
\code{\link{hvBest}} of its search.  The loss is bnlearn's log-likelihood
loss: minus the mean held-out log-likelihood per observation.  Warnings of
the searches are said once; that some did not settle is said as a count.
}
\value{
An object of class \code{"hvCV"}: a list with \code{fold} (the fold of
every row), \code{loglik} (every row's held-out log-likelihood),
\code{loss} (minus their mean), \code{folds} (a data frame with one row
per fold: \code{fold}, \code{n}, \code{loglik}, their sum, \code{loss} and,
with a target, \code{error}, the fold's mean squared prediction error, or
for a categorical target the share of its rows predicted wrong),
\code{target}, \code{categorical} (whether the target is categorical),
\code{predicted} (every row's held-out prediction of the target, a factor
of its levels for a categorical one), \code{error} (their mean squared
error, or the share predicted wrong), \code{networks} (the
network chosen on each fold's training rows) and \code{call}.
\code{print} shows it as \code{bn.cv} does; \code{as.data.frame} gives a
row per observation (\code{fold}, \code{loglik}, \code{predicted}).
}
\seealso{\code{\link{hvSearch}}, \code{\link{hvBoot}},
  \code{\link{logLik,hvNetwork-method}}}
\examples{
set.seed(1)
cv <- hvCV(iris[, 1:4], k = 5, numCategories = 3, target = "Petal.Width")
cv
cv$folds
}
\keyword{models}
