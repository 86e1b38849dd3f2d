\name{hvNetwork-methods}
\alias{hvNetwork-methods}
\alias{show,hvNetwork-method}
\alias{summary,hvNetwork-method}
\alias{print.summary.hvNetwork}
\alias{as.data.frame.summary.hvNetwork}
\alias{coef,hvNetwork-method}
\alias{simulate,hvNetwork-method}
\alias{plot,hvNetwork,missing-method}
\alias{as.igraph.hvNetwork}
\alias{as.bn.hvNetwork}
\title{Printing, parameters, simulation, plots and conversions of a network}
\description{
  The methods an \code{hvNetwork} answers besides \code{logLik},
  \code{nobs} and \code{predict} (see \code{\link{logLik,hvNetwork-method}}
  and \code{\link{predict,hvNetwork-method}}).
}
\usage{
\S4method{show}{hvNetwork}(object)
\S4method{summary}{hvNetwork}(object, ...)
\method{print}{summary.hvNetwork}(x, ...)
\method{as.data.frame}{summary.hvNetwork}(x, row.names = NULL, optional = FALSE, ...)
\S4method{coef}{hvNetwork}(object, ...)
\S4method{simulate}{hvNetwork}(object, nsim = 1, seed = NULL, ...)
\S4method{plot}{hvNetwork,missing}(x, y, ...)
\method{as.igraph}{hvNetwork}(x, ...)
\method{as.bn}{hvNetwork}(x, ...)
}
\arguments{
  \item{object, x}{an \code{hvNetwork} object; for \code{print} and
    \code{as.data.frame}, the result of \code{summary}.}
  \item{y}{not used.}
  \item{nsim}{number of observations to draw.}
  \item{seed}{\code{NULL}, or a seed for \code{\link{set.seed}}: the draws
    then come from that seed and R's random number stream is restored
    afterwards, as in \code{\link[stats]{simulate}}.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}}.}
  \item{\dots}{for \code{plot}: \code{main} (title), \code{col} and
    \code{border} (node boxes), \code{edge.col}, \code{cex} (the largest
    text size) and \code{layout}: \code{NULL} for the layered drawing, a
    numeric matrix of coordinates with a row per node (in node order, or
    with row names naming the nodes) and two columns, or a function that
    makes such a matrix from an igraph graph, such as
    \code{igraph::layout_with_fr} (igraph installed); otherwise not used.}
}
\details{
  \code{show} (what printing a network shows) names the model
  (\code{"gaussian"}, \code{"poisson"} or \code{"exponential"} in words),
  the complexity and the log-likelihood held by the network, then every
  node with its parents by name, the means of its hidden categories, its
  variance (Gaussian model) and its table: one row per configuration of the
  parents, the parents' categories in columns headed by the parents' names,
  then one column per category of the node.  Categories are labelled from
  1 (\code{C1}, \code{C2}, \dots).  A log-likelihood that could not be
  computed is shown as \code{NA} with the reason; one that rests on a
  variance collapsed to 0 is marked as not to be trusted.
  \code{\link{hvTables}} gives the tables in the module's own text form.

  \code{plot} draws the network's directed acyclic graph with base
  graphics: roots on the top layer, every other variable one layer below
  its lowest parent, arrows from parents to children, boxes labelled by
  variable.  Every arc can be seen and none passes behind a box other
  than its own two ends: the nodes of a layer stand side by side, ordered
  to reduce crossings, and an arc that skips layers runs through a place of
  its own beside the boxes of every layer it crosses.  Arcs leave and
  reach a box at points spread along its edge.  Labels and boxes shrink
  together when the drawing would not fit the device.  With coordinates
  given by \code{layout}, the arcs run straight between the boxes.
}
\value{
  \code{summary}: an object of class \code{summary.hvNetwork}, a list with
  the model, the node count, complexity, log-likelihood (\code{NA} when
  missing) and its \code{reason} (or \code{NULL}), \code{structure} (a data
  frame of the nodes with their category counts and parents),
  \code{parameters} (as \code{coef}) and \code{tables} (the text of
  \code{\link{hvTables}}).  \code{as.data.frame} of it gives the
  structure.

  \code{coef}: a data frame with one row per node and category: \code{node},
  \code{category}, \code{probability} (the category's marginal
  probability; \code{NA} when the exact joint is too large), \code{mean}
  and, for the Gaussian model, the node's \code{variance}.

  \code{simulate}: a data frame with \code{nsim} rows, one per draw, and
  one column per node, named after the nodes; attribute \code{"seed"} is
  the state of R's generator the draws started from, or the given seed
  with the generator's kind, as \code{\link[stats]{simulate}} gives it.

  \code{plot}: the layout, invisibly: a data frame with \code{node},
  \code{layer}, the centre \code{x} and \code{y} of its box and the box's
  \code{width} and \code{height} (on a plot window from 0 to 1 both ways),
  with attribute \code{"arcs"}, one path per arc (a matrix of \code{x}
  and \code{y}, from the parent's box to the child's, named
  \code{"parent -> child"}), and attribute \code{"cex"}, the text size
  drawn.

  \code{as.igraph} (when igraph is installed): an igraph graph with one
  vertex per node (attributes \code{name} and \code{categories}) and an
  edge from every parent to its child.  \code{as.bn} (when bnlearn is
  installed): a bnlearn \code{bn} structure with the same arcs.
}
\seealso{\code{\link{hvSearch}}, \code{\link{hvSimulate}},
  \code{\link{hvTables}}, \code{\linkS4class{hvNetwork}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]
net
coef(net)
head(simulate(net, 5, seed = 42))
plot(net)
summary(net)
if (requireNamespace("igraph", quietly = TRUE))
  igraph::as.igraph(net)
}
\keyword{methods}
