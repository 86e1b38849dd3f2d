\name{hvOrderSearch}
\alias{hvOrderSearch}
\alias{hvOrderSearchResult}
\alias{print.hvOrderSearchResult}
\title{Learn mixture network structures over variable orders}
\description{
  Searches for the variable order under which \code{\link{hvSearch}} finds
  the network of smallest BIC.  Every candidate order is scored by a full
  fixed-order search and the smallest BIC of the networks it finds.  The
  search starts from the column order and \code{startOrders - 1} random
  orders; from the best of them, every round tries all orders one move
  away (one variable moved to another position, which includes swapping
  neighbours) and keeps the best when it lowers the BIC, until no move
  does or \code{maxRounds} rounds have run.  The candidates of a round are
  independent: with a \code{cluster} they run on its workers.
}
\usage{
hvOrderSearch(data, \dots, starts = 1L, startOrders = 3L, maxRounds = 10L,
              cluster = NULL, workerThreads = 1L)

\method{print}{hvOrderSearchResult}(x, \dots)
}
\arguments{
  \item{data}{a numeric matrix or data frame, one row per observation and
    one column per variable, as for \code{\link{hvSearch}}.}
  \item{\dots}{further arguments of \code{\link{hvSearch}} by name
    (\code{numCategories}, \code{model}, \code{maxParents}, ...), used for
    every candidate order; not \code{order}, which is searched, nor
    \code{fixedParentsPool}, which ties variables to an order.  For
    \code{print}: ignored.}
  \item{starts}{EM starts of every fixed-order search (see
    \code{\link{hvSearch}}).}
  \item{startOrders}{number of starting orders: the column order and
    \code{startOrders - 1} distinct random ones.}
  \item{maxRounds}{largest number of rounds of moves.}
  \item{cluster}{\code{NULL} (everything runs in this session) or a
    cluster made by \code{parallel::makeCluster} (PSOCK workers on this
    machine or on other hosts, or forked workers).  The workers load
    halvik from the library this session loaded it from (or their own
    library paths).}
  \item{workerThreads}{threads of every search on a worker (see
    \code{\link{hvThreads}}); the workers' own setting is restored after
    each search.  Without a cluster the session's setting is used.}
  \item{x}{an \code{hvOrderSearchResult}.}
}
\details{
  Random numbers: the search draws one number from R's generator and
  derives from it one L'Ecuyer-CMRG stream per candidate order
  (\code{parallel::nextRNGStream}), in the fixed order in which the
  candidates are listed; the random starting orders use the first stream.
  Equal BICs go to the earlier candidate.  So after \code{set.seed} the
  result is the same with no cluster and with any number of workers, and
  the caller's generator kind is left as it was.

  Rows with missing values are used as \code{\link{hvSearch}} uses them.
  Warnings of the candidate searches reach the caller once each, except
  that whether the EM settled is said for the search of the order settled
  on only (see \code{\link{hvSearch}}, section Warnings).
}
\value{
  An object of class \code{c("hvOrderSearchResult", "hvSearchResult")}:
  the result of \code{\link{hvSearch}} for the order settled on, with the
  further attributes \code{order} (the variable names in that order) and
  \code{orders}, a data frame of every order tried: \code{round} (0 for
  the starting orders), \code{order} (comma-separated names), \code{BIC}
  (smallest BIC of its networks; \code{score}, the largest score, when
  \code{criterion = "score"}) and \code{kept} (whether it became the
  best order so far).  \code{print} reports the order and the number of
  orders tried before the search result itself.
}
\seealso{\code{\link{hvSearch}} for one fixed order.}
\examples{
set.seed(1)
res <- hvOrderSearch(iris[, 1:4], numCategories = 2L, maxParents = 1L,
                     emIterations = 10L, startOrders = 2L, maxRounds = 2L)
res
attr(res, "orders")
\donttest{
# the same search on two worker processes gives the same result
cl <- parallel::makeCluster(2)
set.seed(1)
res2 <- hvOrderSearch(iris[, 1:4], numCategories = 2L, maxParents = 1L,
                      emIterations = 10L, startOrders = 2L, maxRounds = 2L,
                      cluster = cl)
parallel::stopCluster(cl)
identical(res, res2)
}
}
\keyword{models}
