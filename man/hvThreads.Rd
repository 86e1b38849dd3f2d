\name{hvThreads}
\alias{hvThreads}
\title{Threads of the module}
\description{
Reads or sets the number of threads with which \code{\link{hvSearch}} scores the
candidate parent sets of a node, \code{\link{hvFit}} runs its E-steps and
\code{logLik} and \code{predict} go through the observations.  The networks found
and every number reported are the same for any number of threads.
}
\usage{
hvThreads(n = NULL)
}
\arguments{
  \item{n}{\code{NULL} to read the count, or a positive whole number to set it.
    Counts above the number of processors or above the environment variable
    \env{OMP_THREAD_LIMIT} are reduced to them.}
}
\details{
A session starts with half the processors, at most 2 when \env{_R_CHECK_LIMIT_CORES_}
is set (as \command{R CMD check --as-cran} does), and at most \env{OMP_THREAD_LIMIT}.
The count is an upper bound.  A piece of work too small to pay for the start of
the threads runs on one, and no piece runs on more threads than the cores that
other processes leave idle at the time (read from the kernel's run queue while
the call runs, on Linux): on a machine whose cores are all busy, extra threads
would only wait for a core, so the default count is never slower than one thread.
Everything that talks to R (errors, interrupts, the random number generator, the
console) stays on R's own thread.  Without OpenMP the count is always 1.
}
\value{
\code{hvThreads()} returns the count in use; \code{hvThreads(n)} returns the
previous count invisibly, so that \code{old <- hvThreads(1); on.exit(hvThreads(old))}
restores it.
}
\seealso{\code{\link{hvSearch}}}
\examples{
old <- hvThreads(1)
hvThreads()
hvThreads(old)
}
