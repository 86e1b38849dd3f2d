\name{hvNetwork-methods}
\alias{hvNetwork-methods}
\alias{show,hvNetwork-method}
\alias{summary,hvNetwork-method}
\alias{print.summary.hvNetwork}
\alias{as.data.frame.summary.hvNetwork}
\alias{coef,hvNetwork-method}
\alias{simulate,hvNetwork-method}
\alias{plot,hvNetwork-method}
\alias{plot,hvNetwork,ANY-method}
\alias{as.igraph.hvNetwork}
\alias{as.bn.hvNetwork}
\alias{as.bn.fit.hvNetwork}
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
\S4method{plot}{hvNetwork}(x, y, what = NULL, data = NULL, ...)
\method{as.igraph}{hvNetwork}(x, ...)
\method{as.bn}{hvNetwork}(x, ...)
\method{as.bn.fit}{hvNetwork}(x, what = NULL, ...)
}
\arguments{
  \item{object, x}{an \code{hvNetwork} object; for \code{print} and
    \code{as.data.frame}, the result of \code{summary}.}
  \item{y, data}{for \code{plot}, observations (one row each, columns
    named after the nodes) for the plots with data; \code{y} given is
    \code{data}.}
  \item{what}{for \code{as.bn.fit}: \code{"gaussian"} or
    \code{"categories"} (see Value); \code{NULL} takes \code{"gaussian"}
    for a network of one category per node under the Gaussian model,
    else \code{"categories"}.  For \code{plot}: \code{"network"} (the default without data)
    draws the graph; with data, \code{"classification"} (the default),
    \code{"uncertainty"} or \code{"density"}, in the manner of mclust's
    plots (see Details).}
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
    \code{igraph::layout_with_fr} (igraph installed).  For the plots with
    data: \code{dimens}, the variables to draw (at least two; all by
    default), \code{by}, one node whose categories colour every panel,
    \code{ngrid}, the grid points per axis of \code{"density"}, and
    \code{main}.  Otherwise not used (\code{simulate} refuses any, naming it).}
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
  given by \code{layout}, the arcs run straight between the boxes.  Its
  title names the model, the count of hidden categories and the
  complexity.

  With data, \code{plot} draws every pair of the variables, as mclust's
  \code{plot(fit, what = )} does, with mclust's colours and symbols of the
  categories.  Every variable has its own hidden category: in the row of
  variable \code{v} (\code{v} on the vertical axis) the points take
  \code{v}'s most probable category given the whole row of data (exact
  inference, \code{\link{hvPosterior}}), unless \code{by} names one node
  for all panels.  \code{"classification"} colours each observation by
  that category; \code{"uncertainty"} draws it larger and more opaque the
  larger its uncertainty, one minus the category's posterior probability
  (as mclust's bubbles, scaled over the panel); \code{"density"} draws the
  network's density of each pair as contours over the observations (the
  sum over the two hidden categories' joint probabilities, from
  \code{\link{hvJoint}}, of the product of their densities) and each
  variable's own density on the diagonal (bars for the Poisson model).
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

  \code{plot} with data: invisibly, what it drew: \code{points}, a data
  frame with one row per point (\code{row} and \code{column}, the
  variables of its panel, \code{x}, \code{y}, \code{col}, \code{pch},
  \code{cex}, \code{category} and \code{uncertainty}; \code{NULL} for
  \code{"density"}), and \code{density}, for \code{"density"}, per variable
  its grid \code{x} and \code{density}, and per pair (\code{"column:row"})
  the grids \code{x} and \code{y} and the matrix \code{density}.

  \code{plot} of the graph: the layout, invisibly: a data frame with \code{node},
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

  \code{as.bn.fit} (when bnlearn is installed) hands a fitted network to
  bnlearn as a \code{bn.fit}, which bnlearn's \code{logLik},
  \code{predict} and writers (such as \code{write.net} or
  \code{write.bif}) take.  With \code{what = "gaussian"}, a network of one
  category per node under the Gaussian model (the one-category baseline
  of \code{\link{hvSearch}}) becomes a Gaussian \code{bn.fit}: every node
  normal with its category's mean and its variance; its arcs are kept
  with coefficient 0, since one category's mean does not depend on the
  parents, so bnlearn's log-likelihood of data is the network's.  A one-category network of Gaussian columns with linear means
  (\code{mean = "linear"}: a linear Gaussian network) keeps its slopes
  and its maximum-likelihood standard deviations.  With
  \code{what = "categories"}, any network becomes a discrete
  \code{bn.fit} of its hidden categories: the same structure, one factor
  per node whose levels are its category labels, and the same
  conditional tables.  It keeps the structure and the tables and drops
  the observation model (means and variances, or Poisson and exponential
  means), which no discrete network holds, and the fit's remembered
  figures.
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
plot(net, iris[, 1:4], what = "classification")
plot(net, iris[, 1:4], what = "uncertainty")
plot(net, iris[, 1:4], what = "density", dimens = c("Petal.Length", "Petal.Width"))
summary(net)
if (requireNamespace("igraph", quietly = TRUE))
  igraph::as.igraph(net)
}
\keyword{methods}
