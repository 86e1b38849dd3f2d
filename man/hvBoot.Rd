\name{hvBoot}
\alias{hvBoot}
\alias{print.hvBoot}
\alias{plot.hvBoot}
\alias{as.data.frame.hvBoot}
\alias{tidy.hvBoot}
\title{Arc strengths of a network search by bootstrap}
\description{
The search on \code{R} bootstrap resamples of the rows, in the manner of
bnlearn's \code{boot.strength} and \code{averaged.network}: every pair of
variables gets the share of the resamples whose chosen network has an arc
between them (its strength) and, among those, the share with the arc in
each direction; the averaged network keeps the arcs stronger than a
threshold.
}
\usage{
hvBoot(data, R = 200L, ..., orders = FALSE, threshold = NULL, cluster = NULL,
       workerThreads = 1L)
\method{print}{hvBoot}(x, ...)
\method{plot}{hvBoot}(x, main = NULL, ...)
\method{as.data.frame}{hvBoot}(x, row.names = NULL, optional = FALSE, ...)
\method{tidy}{hvBoot}(x, ...)
}
\arguments{
  \item{data}{a matrix or data frame, one row per observation, as for
    \code{\link{hvSearch}}: columns with models of their own (categorical
    columns, \code{model} or \code{mean} per column) are resampled as
    given and searched on the same general path.}
  \item{R}{the number of resamples.}
  \item{\dots}{arguments of the search, by name (\code{numCategories},
    \code{maxParents}, \code{whitelist}, \dots); for the methods, passed to
    \code{barplot} by \code{plot}, otherwise not used.}
  \item{orders}{\code{TRUE} runs \code{\link{hvOrderSearch}} on every
    resample, so that arcs can take either direction; with \code{FALSE}
    (\code{hvSearch} for one order) every arc follows the order.}
  \item{threshold}{the strength an arc of the averaged network must
    exceed; \code{NULL} takes bnlearn's default rule.}
  \item{cluster, workerThreads}{where the resamples' searches run and with
    how many threads each, as for \code{\link{hvCV}}.}
  \item{x}{an \code{"hvBoot"} object.}
  \item{main}{the title.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}}.}
}
\details{
The resamples' rows are drawn first, \code{sample.int(n, n, replace =
TRUE)} for each in turn from R's generator, and every search then runs on
its own random stream drawn from it, so \code{set.seed} gives the same
strengths here, on a cluster, under a future plan or through a mapping
function.  The network of a resample is \code{\link{hvBest}} of its
search.

The strength table has the layout and class of bnlearn's
(\code{"bn.strength"}: columns \code{from}, \code{to}, \code{strength},
\code{direction}, one row per ordered pair of distinct variables, and the
attributes \code{nodes}, \code{method} and \code{threshold}), so that
bnlearn's \code{averaged.network}, \code{inclusion.threshold} and
\code{strength.plot} read it.  Directions are those of the networks
themselves, not of their equivalence classes (bnlearn's
\code{cpdag = FALSE}).  The default threshold is bnlearn's rule
(Scutari and Nagarajan, 2013): the quantile of the strengths at the point
where a step from 0 to 1 is nearest their empirical distribution in L1.
The averaged network holds every pair whose strength exceeds the
threshold, in the direction held in more than half of the resamples with
the arc (a pair held as often both ways is left out, since a network has
no undirected arcs); an arc that would close a cycle is left out, the
weaker first.  Warnings of the searches are said once; that some did not
settle is said as a count.
}
\value{
An object of class \code{"hvBoot"}: a list with \code{strength} (the
table above), \code{averaged} (a data frame of the averaged network's
arcs: \code{from}, \code{to}, \code{strength}, \code{direction}),
\code{threshold}, \code{R}, \code{n}, \code{networks} (the chosen network
of every resample) and \code{call}.  \code{as.data.frame} and \code{tidy}
give the strength table as a plain data frame with a logical column
\code{averaged}.  \code{plot} draws the strength of every arc seen as a
bar, the share in its direction darker, the threshold dashed, and returns
the bars drawn invisibly.
}
\seealso{\code{\link{hvSearch}}, \code{\link{hvCV}}}
\examples{
set.seed(1)
b <- hvBoot(iris[, 1:4], R = 20, numCategories = 2)
b
plot(b)
}
\keyword{models}
