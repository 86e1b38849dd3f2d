\name{hvNetwork-class}
\docType{class}
\alias{hvNetwork-class}
\alias{kovNetwork-class}
\alias{kovNetworkC-class}
\title{Mixture network objects}
\description{
  A mixture network travels between R and the compiled module as an S4
  object.  \code{hvNetwork} holds a whole network: the structure, the
  conditional probability tables of the hidden categories and the
  parameters of the observations.  \code{kovNetwork} holds the categorical
  part only; \code{kovNetworkC} objects carry flat probability vectors
  instead of nested lists and are read, never written, by the module.
  \code{\link{hvSearch}} and \code{\link{hvRefit}} return \code{hvNetwork}
  objects.
}
\section{Slots}{
  \describe{
    \item{\code{objectName}}{the class name; decides how "probabilities"
      is read.}
    \item{\code{model}}{\code{"Gaus"}, \code{"Pois"}, \code{"Exp"} or
      \code{"Vgaus"} (Gaussian with a variance per category;
      \code{hvNetwork} only); \code{"mixed"} for a network whose columns
      carry models of their own, read from \code{columns}.}
    \item{\code{numnodes}}{number of nodes.}
    \item{\code{nodes}}{node names.}
    \item{\code{meta}}{a description of the object.}
    \item{\code{maxParents}, \code{maxCategories}}{the largest parent and
      category counts.}
    \item{\code{parents}}{per node, \code{NULL} for a root or an integer
      vector of parent numbers (from 1), in the order that orders the
      node's table.}
    \item{\code{categories}}{per node, one label per hidden category.}
    \item{\code{probabilities}}{per node, a nested list with one level per
      parent (first parent outermost) whose leaves are the node's category
      distributions; for \code{kovNetworkC}, the same numbers as one vector
      with the first parent slowest and the node's own category fastest.}
    \item{\code{complexity}}{number of free parameters.}
    \item{\code{likelihood}}{the network's log-likelihood.}
    \item{\code{betas}}{per node, one parameter per category: the Gaussian
      means, or the Poisson and exponential means.}
    \item{\code{sigmas}}{per node, the Gaussian variance (0 for the other
      models, and for the Gaussian model with a variance per category).}
    \item{\code{variances}}{(\code{hvNetwork} only) for the Gaussian model
      with a variance per category (\code{model} \code{"Vgaus"}), per node a
      vector with one variance per category; an empty list for the other
      models.}
    \item{\code{columns}}{(\code{hvNetwork} only) \code{NULL}, or for a
      network whose columns carry models of their own (\code{model}
      \code{"mixed"}: several models, categorical columns or linear means)
      its description: a data frame with one row per node giving its
      \code{name}, \code{model} (\code{"gaussian"}, \code{"poisson"},
      \code{"exponential"} or \code{"categorical"}), \code{variance}
      (\code{"node"} or \code{"category"}), \code{mean}
      (\code{"category"} or \code{"linear"}) and, in the list column
      \code{levels}, a categorical column's levels.}
    \item{\code{columnParameters}}{(\code{hvNetwork} only) for a
      \code{"mixed"} network, per node a list: \code{mean} (one per
      category; a linear mean's intercepts), \code{slopes} (a linear mean:
      one row per category, one column per Gaussian parent),
      \code{variance} (one, or one per category) and \code{probs} (a
      categorical column: one row per category, one column per level).}
    \item{\code{shares}}{(\code{hvNetwork} only) for a \code{"mixed"}
      network, per node the number of the parent whose hidden category
      it shares (its table is then fixed, the identity on that parent's
      category, and has no free entry), 0 for a category of its own;
      empty when no node shares.}
    \item{\code{color}}{(\code{kovNetwork} only) a colour per node.}
  }
}
\section{Consistency}{
  Every function that uses a network first checks that its slots agree:
  each table has one row of probabilities in [0, 1] per configuration of
  the parents' categories, summing to 1 (within 1e-6) or all zero; parents
  are other nodes, each listed once, and the graph has no cycle;
  \code{maxCategories} is at least every node's category count; means are
  finite (and non-negative for the Poisson and exponential models) and
  variances finite and non-negative.  A network that breaks one of these
  rules is an error naming the slot, the node and the rule.
}
\seealso{\code{\link{hvSearch}}, \code{\link{hvTables}},
  \code{\link{hvSimulate}}}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
net <- fit[[summary(fit)$best]]   # the network with the best score
class(net)
slotNames(net)
net@parents
}
\keyword{classes}
