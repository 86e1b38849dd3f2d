\name{hvMemoryThreshold}
\alias{hvMemoryThreshold}
\title{Size above which halvik asks before taking memory}
\description{
Before an allocation of more than this many bytes (4e9 when the package
loads) the package asks \code{A large chunk of memory is about to be
allocated, <size>. Continue? (y/n)} on R's console.  Answering \code{y}
lets the request go ahead and raises the threshold to its size; any other
answer stops the call with the error \code{"Process stopped by user"}.  A
non-interactive session (\code{Rscript}, \code{R CMD BATCH}) is not asked:
the request is refused with an error that names its size, and a script that
needs that much memory raises the threshold first.
}
\usage{
hvMemoryThreshold(bytes)
}
\arguments{
  \item{bytes}{the new threshold in bytes, a single non-negative number.
    Values of 4294967295 or more, \code{Inf} included, turn the question
    off.  Omit it to read the current threshold.}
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
