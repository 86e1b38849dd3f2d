\name{hvOrderSearch}
\alias{hvOrderSearch}
\alias{hvOrderSearchResult}
\alias{print.hvOrderSearchResult}
\title{Learn mixture network structures over variable orders}
\description{
  Searches for the variable order under which \code{\link{hvSearch}} finds
  the network of smallest BIC.  Every order tried is scored by a full
  fixed-order search and the smallest BIC of the networks it finds.  Which
  orders are tried is chosen by a screen, a score of orders that takes
  microseconds; the full searches of a round are independent and run on
  the \code{cluster} when one is given.
}
\usage{
hvOrderSearch(data, \dots, starts = 1L, startOrders = 2L, maxRounds = 10L,
              cluster = NULL, workerThreads = 1L, neighbours = 2L,
              climbs = 4L, refine = TRUE, climb = TRUE)

\method{print}{hvOrderSearchResult}(x, \dots)
}
\arguments{
  \item{data}{a numeric matrix or data frame, one row per observation and
    one column per variable, as for \code{\link{hvSearch}}.}
  \item{\dots}{further arguments of \code{\link{hvSearch}} by name
    (\code{numCategories}, \code{model}, \code{maxParents}, ...), used for
    every order; not \code{order}, which is searched, nor
    \code{fixedParentsPool}, which ties variables to an order.
    \code{whitelist} and \code{blacklist} hold as in \code{hvSearch}:
    every order searched is first moved, as little as it needs, to one
    that allows every whitelisted arc (each parent before its child), so
    that every network returned holds them and none holds a blacklisted
    arc; a whitelist that forms a cycle is an error.  \code{prior}
    (\code{\link{hvPrior}}) applies to this search's fits of the networks,
    which then compare orders at the posterior mode.
    \code{progress} (by default in interactive sessions) shows a bar of the
    order search's rounds instead of the bars of every order's search.  For
    \code{print}: ignored.}
  \item{starts}{EM starts of every fixed-order search (see
    \code{\link{hvSearch}}).  Where networks are fitted, every start's
    network of a complexity is fitted and the one of the lower fitted
    criterion kept, as \code{hvSearch} does.}
  \item{startOrders}{number of the screen's best orders (of distinct
    structures) searched in every round.}
  \item{maxRounds}{largest number of rounds after the first.}
  \item{cluster}{where the full searches run: \code{NULL} (this session),
    a cluster made by \code{parallel::makeCluster} (PSOCK workers on this
    machine or on other hosts, or forked workers), \code{"future"} (the
    plan registered with \code{future::plan}: multisession, a cluster of
    hosts, a batch scheduler through future.batchtools, ...), or a
    function \code{function(X, FUN)} that returns \code{lapply(X, FUN)}
    computed its own way (for instance with \code{parallel::mclapply}).}
  \item{workerThreads}{threads of every search on a worker (see
    \code{\link{hvThreads}}); the workers' own setting is restored after
    each search.  Without a cluster the session's setting is used.}
  \item{neighbours}{number of orders one move away from the best order
    (one variable moved to another position) searched in every round after
    the first, those the screen ranks highest.}
  \item{climbs}{climbs of the screen in every round: from the best order
    so far (the column order at first), from an order built from the data,
    and from random orders.}
  \item{climb}{the structure climb of \code{\link{hvSearch}} on the
    fitted networks of the order settled on, over every acyclic graph
    (not within that order): besides additions, deletions and swaps of a
    parent, a move may reverse an arc (into a node with
    \code{maxParents} parents, in one parent's place) or two arcs out of
    one node together (a fork made a collider, which single reversals
    reach only through an equivalent graph of the same fit; every
    reversal is fitted briefly, whatever the rank without a fit says of
    it); within
    \code{maxParents}, the pools and the lists of arcs.  \code{TRUE}, \code{FALSE} or a list as for
    \code{hvSearch}; given several counts, from the chosen network of
    each, one count's climb a task on the backend (each step's fits on
    the task's threads); the result is the same on any backend.  (\code{climbs}
    is the screen's, of orders.)}
  \item{refine}{\code{TRUE} (the default) compares orders by networks
    fitted by exact EM and returns the networks of the order settled on
    fitted, as \code{\link{hvSearch}} does with \code{refine = TRUE} (see
    Details); a list with some of \code{tol}, \code{maxIter} and
    \code{starts} sets the fits' controls, as for \code{\link{hvFit}};
    \code{FALSE} compares orders by the networks as their searches found
    them and returns those.}
  \item{x}{an \code{hvOrderSearchResult}.}
}
\details{
  The screen: a parentless fit gives every variable's posterior over its
  hidden categories.  Read as soft observations of the hidden states, they
  give every variable and candidate parent set a local BIC score of the
  variable's table given the set (sets of up to \code{maxParents}, at most
  3, the larger ones combined from each variable's 12 best single
  parents), and an order the sum of every variable's best local score
  among the variables before it.  Moving a variable from position i to j
  changes only the variables at positions i to j, so every order one move
  away is scored by rescoring those alone.  Climbs of this score, each
  followed by random perturbations of its best order while they find
  better ones (an iterated local search), give the screen's best orders.

  Fits: with the default \code{criterion = "BIC"}, an order's BIC is the
  smallest BIC of its networks fitted by exact EM (\code{\link{hvFit}},
  started from the search's estimates).  Only its three networks of
  smallest BIC by the search's own estimates are fitted, since fitting
  only lowers a BIC and the others seldom win; the order settled on then
  has all its other networks fitted too, so that every network returned
  is fitted, with the search's own log-likelihood and score beside the
  fitted ones (see \code{\link{hvSearch}}).  \code{"AIC"} and
  \code{"ICL"} compare orders alike, by the AIC or ICL of the fitted
  networks.  With \code{criterion =
  "score"} orders are compared by the search's score, which fitting
  leaves alone.

  Every round runs the full search on the \code{startOrders} best of them
  and, after the first round, on the \code{neighbours} orders one move
  away from the best order that the screen ranks highest; orders whose
  screened structures fall in an equivalence class already searched are
  skipped.  The best network found then gives the posteriors of the next
  round's screen, sharper than the parentless ones, since they use every
  variable's parents and children.  The search stops when a round finds
  no order better than the best so far, or after \code{maxRounds} rounds.
  Nothing of one order's full search is reused for another: its EM couples
  every variable through the hidden states.

  Random numbers: the search draws one number from R's generator and
  derives from it one L'Ecuyer-CMRG stream per full search
  (\code{parallel::nextRNGStream}), in the fixed order in which the
  orders are listed; the screen's random orders and perturbations use the
  first stream.  Equal BICs go to the earlier order.  So after
  \code{set.seed} the result is the same with no cluster, with any number
  of workers and under any future plan, and the caller's generator kind is
  left as it was.

  Clusters: every call first makes a round trip to each worker, which
  loads halvik from the library this session loaded it from (or the
  worker's own library paths) and must run the same build as this
  session (the same version and compiled library), else the call stops.
  When a call ends early (an interrupt, an error), the workers on this
  host are interrupted and the answers still due are read and dropped, so
  the cluster is ready for the next call.  A worker that is lost (its
  process ended) stops the call with an error naming it; the cluster must
  then be restarted.  Under a future plan whose workers are other
  processes, a call that ends before every task came back sets the plan
  again (\code{future::plan(future::plan("list"))}), which starts its
  workers afresh and stops the tasks still running there: an interrupt
  heard while future waits on a worker's connection can leave a reply
  unread, which would put every later future on the plan out of step.
  Futures of your own still running on that plan are lost with them; the
  workers of a cluster you made and gave the plan are not restarted (give
  that cluster as \code{cluster} instead).

  Rows with missing values are used as \code{\link{hvSearch}} uses them.
  Warnings of the candidate searches reach the caller once each, except
  that whether the EM settled is said for the search of the order settled
  on only (see \code{\link{hvSearch}}, section Warnings).
}
\value{
  An object of class \code{c("hvOrderSearchResult", "hvSearchResult")}:
  the result of \code{\link{hvSearch}} for the order settled on, with the
  further attributes \code{order} (the variable names in that order) and
  \code{orders}, a data frame of every order searched: \code{round} (0
  for the first), \code{order} (comma-separated names), \code{BIC}
  (smallest BIC of its networks; named and computed after the criterion:
  \code{AIC} or \code{ICL}, or \code{score}, the largest score, with
  \code{criterion = "score"}), \code{kept} (whether it became the best
  order so far) and \code{screen} (minus twice its screen score, in that
  round's screen).  \code{print} reports the order and the number of
  orders tried before the search result itself.
}
\seealso{\code{\link{hvSearch}} for one fixed order.}
\examples{
set.seed(1)
res <- hvOrderSearch(iris[, 1:4], numCategories = 2L, maxParents = 1L,
                     startOrders = 2L, maxRounds = 2L)
res
attr(res, "orders")
\donttest{
# the same search on two worker processes gives the same result
cl <- parallel::makeCluster(2)
set.seed(1)
res2 <- hvOrderSearch(iris[, 1:4], numCategories = 2L, maxParents = 1L,
                      startOrders = 2L, maxRounds = 2L,
                      cluster = cl)
parallel::stopCluster(cl)
attr(res2, "call") <- attr(res, "call")  # the calls differ (cluster = cl)
identical(res, res2)
# and so does a future plan
if (requireNamespace("future", quietly = TRUE)) {
  old <- future::plan("multisession", workers = 2)
  set.seed(1)
  res3 <- hvOrderSearch(iris[, 1:4], numCategories = 2L, maxParents = 1L,
                        startOrders = 2L, maxRounds = 2L,
                        cluster = "future")
  future::plan(old)
  attr(res3, "call") <- attr(res, "call")
  identical(res, res3)
}
}
}
\keyword{models}
