\name{hvMemoryThreshold}
\alias{hvMemoryThreshold}
\title{Size above which halvik asks before taking memory}
\description{
The threshold is over all the memory a call into the package holds at
once, not over one request: before an allocation would bring what the call
holds above this many bytes (4e9 when the package loads) the package asks
\code{A large chunk of memory is about to be allocated, <size>. Continue?
(y/n)} on R's console, where \code{<size>} is the total the call would hold.
So a call that takes its memory in many pieces is stopped before it holds
more than the threshold.  Answering \code{y}
lets the request go ahead and raises the threshold to that total; any other
answer stops the call with the error \code{"Process stopped by user"}.  A
non-interactive session (\code{Rscript}, \code{R CMD BATCH}) is not asked:
the request is refused with an error that names its size and the total, and
a script that needs that much memory raises the threshold first.
}
\usage{
hvMemoryThreshold(bytes)
}
\arguments{
  \item{bytes}{the new threshold in bytes, a single non-negative number.
    Any size up to \eqn{2^{64}}{2^64} is kept as given; values from
    \eqn{2^{64}}{2^64} on, \code{Inf} included, turn the question off.  Omit it to read the current threshold.}
}
\value{
The threshold in force before the call (\code{Inf} when the question is
off); invisibly when \code{bytes} is given.
}
\examples{
old <- hvMemoryThreshold(8e9)
hvMemoryThreshold()
hvMemoryThreshold(old)
}
\keyword{utilities}
