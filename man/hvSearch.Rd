\name{hvSearch}
\alias{hvSearch}
\alias{hvSearchResult}
\alias{print.hvSearchResult}
\alias{summary.hvSearchResult}
\alias{print.summary.hvSearchResult}
\alias{[.hvSearchResult}
\alias{[<-.hvSearchResult}
\alias{[[<-.hvSearchResult}
\alias{plot.hvSearchResult}
\alias{coef.hvSearchResult}
\alias{logLik.hvSearchResult}
\alias{predict.hvSearchResult}
\alias{simulate.hvSearchResult}
\alias{as.data.frame.summary.hvSearchResult}
\alias{as.igraph.hvSearchResult}
\alias{as.bn.hvSearchResult}
\alias{as.bn.fit.hvSearchResult}
\alias{as.data.frame.hvSearchResult}
\alias{getCall.hvSearchResult}
\title{Learn mixture network structures for a fixed variable order}
\description{
  Runs the expectation-maximisation (EM) structure search: starting from a
  network without edges, every iteration re-estimates each variable's
  parameters under the hidden-category posteriors of one current network
  and tries, for every variable, parent sets among the variables that come
  before it in \code{order}.  The best network found for every complexity
  is returned, its parameters fitted to the data by exact EM
  (\code{\link{hvFit}}) unless \code{refine = FALSE}.  Given several
  counts of hidden categories, it runs one search per count and returns
  one result across them, whose summary chooses the count and the
  complexity together by BIC.
}
\usage{
hvSearch(data, numCategories = 2L, model = "gaussian", variance = NULL,
         mean = NULL, maxParents = 2L, maxComplexity = NULL, order = NULL,
         parentsPool = NULL,
         fixedParentsPool = NULL, perturbations = NULL, emIterations = NULL,
         stopDelta = NULL, stopDeltaAfter = 2L, selectMode = 2L, echo = FALSE,
         criterion = "BIC", starts = 1L, progress = interactive(),
         cluster = NULL, refine = TRUE, climb = TRUE, whitelist = NULL,
         blacklist = NULL, prior = NULL, categories)

\method{print}{hvSearchResult}(x, \dots)
\method{summary}{hvSearchResult}(object, criterion = NULL, \dots)
\method{as.data.frame}{summary.hvSearchResult}(x, row.names = NULL, optional = FALSE, \dots)
\method{plot}{hvSearchResult}(x, what = NULL, data = NULL, \dots)
\method{as.data.frame}{hvSearchResult}(x, row.names = NULL, optional = FALSE, \dots)
\method{getCall}{hvSearchResult}(x, \dots)
\method{coef}{hvSearchResult}(object, \dots)
\method{logLik}{hvSearchResult}(object, data = NULL, \dots)
\method{predict}{hvSearchResult}(object, newdata, \dots)
\method{simulate}{hvSearchResult}(object, nsim = 1, seed = NULL, \dots)
\method{as.igraph}{hvSearchResult}(x, \dots)
\method{as.bn}{hvSearchResult}(x, \dots)
\method{as.bn.fit}{hvSearchResult}(x, what = NULL, \dots)
\method{[}{hvSearchResult}(x, i)
\method{[}{hvSearchResult}(x, i) <- value
\method{[[}{hvSearchResult}(x, i) <- value
}
\arguments{
  \item{data}{a numeric matrix or data frame, one row per observation and
    one column per variable.  Columns without names are called V1, V2, ...
    Missing values (\code{NA}) are allowed: every row with at least one
    value is used (see Details), rows without any value are dropped with a
    warning.  \code{NaN} and infinite values are an error, and so are values too large for the search's sums in
    double precision (for instance a column spanning -1e308 to 1e308).  At
    least 2 columns, each with a name of its own.  A search needs at
    least two observations and at least as many as the largest count in
    \code{numCategories}, or it is refused; with fewer than two per
    category it warns, since categories may then rest on single
    observations and variances collapse.  The
    Poisson and exponential models need non-negative values; the Poisson
    model needs whole numbers (counts).  For \code{plot} with \code{what}
    a plot with data: observations other than the search's.}
  \item{numCategories}{number of hidden categories: one
    number of at least 2 for every variable, or a count per variable (a vector named by
    the columns, or one count per column that repeats a count).  Several
    distinct numbers, such as \code{1:4}, run one search per number (see
    Details); so does a list, each element one number or a count per
    variable.  A count of 1 is the one-category baseline (every variable a
    single distribution, no arcs), searched for nothing; \code{1}, or 1
    among several counts, adds it.  \code{data}
    must have at least as many observations as categories.  A variable with
    fewer distinct values than categories (a discrete one) lets its
    variance collapse to 0: such networks get no BIC and are not chosen
    (see Warnings).}
  \item{model}{\code{"gaussian"}, \code{"poisson"},
    \code{"exponential"} or \code{"categorical"} (unambiguous prefixes and
    any case accepted): one model for every column, or one per column,
    named by column in any order (\code{c(stations = "poisson")}; the
    columns it does not name take the default) or unnamed in column order.
    Factor and character columns are categorical without being told (with
    a message); a numeric or logical column only when named so.  A
    categorical column has, in each hidden category of its node, a
    probability for every level.  Columns of several models, categorical
    columns and linear means are searched on a stand-in of the data (every
    column Gaussian, a categorical one by its level codes) and every
    structure found is fitted by exact EM under the columns' own models;
    the figures and the criterion are those of these fits.}
  \item{variance}{for Gaussian columns only, by the rule of
    \code{model}: \code{"node"} (the default, \code{NULL}) gives a
    variable one variance, shared by its hidden categories;
    \code{"category"} gives every category a variance of its own (the two
    correspond to mclust's univariate \code{"E"} and \code{"V"} models).
    A variance per category adds one parameter per category to the
    complexity.}
  \item{mean}{for Gaussian columns only, by the rule of \code{model}:
    \code{"category"} (the default, \code{NULL}), a mean per hidden
    category; \code{"linear"}, in each hidden category an intercept and a
    slope for each Gaussian parent's value (with one category, a linear
    Gaussian Bayesian network).  The slopes add one parameter per category
    and Gaussian parent to the complexity.  A missing value of a column
    that a linear mean regresses on is integrated out exactly: given the
    hidden categories the row's Gaussian values are jointly Gaussian, so
    the observed values' density couples the hidden categories of the
    missing node and of the nodes that regress on it (along chains of
    missing values, more nodes); inference runs over every combination of
    the coupled categories, which must stay within
    \code{options(halvik.exactBudget)} (an error names the columns
    otherwise).  \code{predict} then gives a missing value's conditional
    mean given every observed value of its row, and the missing-value
    rounds of the search (see Details) complete rows by these predictions
    of the network fitted with linear means.  With linear means, every
    structure with more than one category is also fitted from the
    posteriors of a Gaussian mixture with a full covariance per
    component (fitted to the Gaussian columns from a k-means partition,
    with no random draw), and, when \code{variance} is not given, with the
    linear means' variance per node and per category; of the fits of a
    structure, the one of the lowest criterion that leans on no
    collapsed variance is kept.  Linear means also bring networks of
    shared hidden categories: a node that shares the category of one of
    its parents has the identity on it as its table, with no free entry
    (slot \code{shares}), so a network whose nodes all share along its
    arcs is a mixture of linear Gaussian networks of one structure (with
    every arc and a variance per category, mclust's \code{"VVV"}).  For
    every count of two or more categories, up to
    \code{getOption("halvik.sharedStructures", 4)} structures of the
    one-category networks the search builds (the richest and others
    spread over their complexities; 0 for none) are fitted with every node
    sharing, from the mixture's posteriors above.  With
    \code{options(halvik.shareClimb = TRUE)} and no Gaussian value
    missing, after the structure climb the best network of each count
    then takes, one at a time, the shares that lower the criterion (BIC or
    AIC).  The climb ends a share whose arc it deletes or reverses: the
    node's table is then free, started from its marginal.}
  \item{maxParents}{largest number of parents of a variable (0: no
    edges, so the search fits independent univariate mixtures).  Raised to
    the longest element of \code{fixedParentsPool}.}
  \item{maxComplexity}{largest complexity (number of free parameters) of
    a network kept.  The default, \code{NULL}, is the complexity of the
    richest network the search can build, so no network is lost, but at
    most 20000 above the complexity of the network without edges (every
    complexity up to the maximum costs time in each iteration).}
  \item{order}{the variable order as column names or numbers, first
    variable first; a variable takes parents only among earlier ones.
    \code{NULL}: the column order.}
  \item{parentsPool}{\code{NULL} (no restriction) or a list of allowed
    parents per variable (column names or numbers).  A named list may omit
    variables, which stay unrestricted; an unnamed list has one element
    per column.  An empty or \code{NULL} element allows no parents.}
  \item{fixedParentsPool}{\code{NULL} or a list like \code{parentsPool}
    of parents that every candidate parent set of the variable contains;
    they must be allowed and come earlier in \code{order}.}
  \item{perturbations}{\code{NULL} or a logical (or numeric) matrix of the
    shape of \code{data}: a \code{TRUE} (non-zero) entry marks the value as
    set by intervention, and that observation is left out when that
    variable is fitted.}
  \item{emIterations}{\code{NULL} (default): the search's EM runs until it
    settles, until the change of the log-likelihood of the current
    network's complexity falls below \code{stopDelta} times the
    log-likelihood's magnitude, or until the networks it follows go round
    a cycle (at most 16 iterations long) whose log-likelihoods repeat
    within that tolerance, at most 3000 iterations.  A number: the
    largest number of EM iterations (at least 2 run), with
    \code{stopDelta} in log-likelihood units.}
  \item{stopDelta}{the search stops once the change of the
    log-likelihood of the current network's complexity falls below this:
    relative to the log-likelihood's magnitude under the default
    \code{emIterations} (default \code{1e-5}), in log-likelihood units when
    \code{emIterations} is given (default \code{0.01}).}
  \item{stopDeltaAfter}{\code{stopDelta} is consulted only after more
    than this many iterations (at least 2).}
  \item{selectMode}{which network each iteration starts from: 2 (default)
    the best \code{loglik - complexity * log(n) / 2}, 1 the best
    \code{loglik - complexity}, any other value the most complex network
    found.}
  \item{echo}{\code{TRUE} prints the starting parameters and the progress
    of every iteration.}
  \item{criterion}{how \code{summary} and \code{print} choose a network:
    \code{"BIC"} (the default), the lowest BIC on the observed-data
    log-likelihood of the networks returned (fitted, unless
    \code{refine = FALSE}; see \code{\link{logLik,hvNetwork-method}}), or
    \code{"AIC"}, the lowest \code{-2 observed + 2 complexity}, or
    \code{"ICL"}, the lowest \code{BIC + 2 entropy}: the BIC penalised by
    the entropy (summed over the observations) of the joint posterior of
    every variable's hidden category, as mixture users choose counts of
    categories; or
    \code{"score"}, the best \code{loglik - complexity * log(n) / 2} on
    the search's own log-likelihood.  \code{"BIC"}, \code{"AIC"} and
    \code{"ICL"} choose among the
    networks that have a BIC (see the section Warnings on networks too wide
    for exact inference) and fall back to the score, saying so, when none
    has one.  The ICL needs an exact inference pass over the data per
    network: a search with \code{criterion = "ICL"} computes it and keeps
    it in its figures; \code{summary(fit, criterion = "ICL")} of a search
    that chose otherwise computes it anew at every call.
    For \code{summary}, \code{NULL} takes the search's choice.}
  \item{starts}{number of EM starts.  The first starts from means evenly
    spaced inside each variable's range; every further start draws, for
    each variable, as many distinct observed values as it has categories
    (positive values for the Poisson and exponential models) from R's
    generator and starts from them, sorted.  Per complexity the network that
    \code{criterion} prefers is kept (the higher log-likelihood for
    \code{"score"}, the lower observed-data BIC, AIC or ICL for the
    others, of the networks fitted when \code{refine} fits them: every
    start's networks are fitted and compared; the earlier start on ties), so
    \code{set.seed} reproduces the result and \code{starts = 1} is the
    single search.}
  \item{progress}{\code{TRUE} shows progress bars (the cli package's,
    when installed): the search's, which advances before every variable of
    every iteration, then the fitting phase's, which counts the networks
    fitted by exact EM; with several \code{numCategories} each names its
    count.  By default in interactive sessions only, and never with
    \code{echo}.}
  \item{cluster}{where the searches of several counts run (one worker
    thread each): \code{NULL} runs them one after the other on this
    session's threads; else a cluster from \code{parallel::makeCluster},
    \code{"future"} (the plan registered with \code{future::plan}) or a
    function \code{function(X, FUN)} that returns \code{lapply(X, FUN)}, as
    for \code{\link{hvOrderSearch}}.  The result is the same either way.}
  \item{whitelist, blacklist}{\code{NULL} or arcs in bnlearn's form: a
    data frame or matrix of two columns, from and to, of variable names,
    one arc per row.  A whitelisted arc is in every network returned, a
    blacklisted one in none.  Unknown names, an arc from a variable to
    itself, an arc on both lists, a whitelist that forms a cycle or that
    \code{order} contradicts (a parent after its child) and a blacklisted
    arc in \code{fixedParentsPool} are errors.  They act through the
    pools, whose own meaning stays as it is: a blacklisted arc takes its
    parent out of its child's \code{parentsPool}, so the search never
    tries it; a whitelisted arc puts its parent into its child's
    \code{parentsPool} and \code{fixedParentsPool}, so that the search
    builds around it (\code{maxParents} is raised to hold the fixed parents, as
    with \code{fixedParentsPool}).  Since the search's fixed pool does not
    place its arcs in every network it returns (it never tries the fixed
    set alone, and gives a variable whose every candidate is fixed no
    parents), every network found without a whitelisted arc gets it
    added, its child's table repeated over the new parent's categories (the
    same distribution, to which the fit then adapts); networks that come
    to the same complexity are kept once, the one of the higher search
    log-likelihood.  The result keeps the lists, as a list of two
    from/to matrices, in its attribute \code{"arcs"}.}
  \item{refine}{\code{TRUE} (the default) fits every network found by
    exact EM on all the observations used, from the start said below,
    as \code{\link{hvFit}} does with \code{tol = 1e-8},
    \code{maxIter = 1000}, no random starts and \code{accelerate = TRUE}
    (squared extrapolation, which never lowers the log-likelihood either
    and, stopping at the same relative change between accepted
    iterations, ends nearer the maximum in far fewer E-steps); a list
    with some of \code{tol}, \code{maxIter}, \code{starts} and
    \code{accelerate} sets those instead; \code{FALSE} returns the
    networks as the search found them, and so does a search whose
    \code{perturbations} mark any value (with a warning): the fit takes
    every value as observed.
    A network whose arcs include another's can hold that one's distribution
    exactly (its tables repeated over the added parents' categories), so
    its fit is never left below it.  Each network starts from the fit of
    the network with the most arcs among those whose arcs it includes
    (same categories, and of the same start when there are several
    \code{starts}), so embedded, and EM, never lowering the
    log-likelihood, ends it at least as high; when the search's own
    parameters of the network start higher still, it starts from those
    instead, which ends it at least as high too.  A network no other nests in,
    every fourth of a chain of such starts (so that the chains' fits run
    side by side on the threads), and one whose smaller network's fit holds
    a parameter at its floor start from the search's parameters instead.
    A network whose fit still ends more than \eqn{10^{-6}}{1e-6} below that
    of a network with a subset of its arcs is fitted again from that
    network's fit, and the better fit kept.  \code{\link{hvFitInfo}} says
    \code{embedded} of a fit started from another's.  Starts and fits are
    the same on any number of threads.  The fits themselves draw nothing, but a search whose priors
    of parent sets come from a sample simulated from the network (on
    larger problems) draws it from R's generator: \code{refine = TRUE}
    returns the networks of \code{refine = FALSE} fitted when both calls
    start from the same \code{set.seed}, and may find other networks
    otherwise.
    A fit that stops at \code{maxIter} before converging warns, saying for
    how many networks.}
  \item{climb}{\code{TRUE} (the default) climbs from the fitted network
    the criterion chooses of each count (given several, from each
    count's own), by that criterion (BIC, AIC or ICL; below, BIC): every
    single-arc move inside \code{order}, \code{maxParents}, the pools and
    \code{maxComplexity} (adding a parent, deleting one, and, for a node
    with \code{maxParents} parents, swapping one for another) is first
    ranked without a fit, by what its changed tables gain under the
    current fit's posteriors (their expected counts, from exact inference
    on at most 2000 evenly spaced observations, scaled to every
    observation); the 8 it ranks best, and the 8 swaps whose new parent
    brings most, are fitted by 2 EM iterations from the current fit
    (beside the current network's own 2 iterations) and ranked by the
    BIC at the log-likelihood those iterations head for beyond the
    current network's own (extrapolated geometrically); the most
    promising are fitted fully on every observation (under
    \code{refine}) four at a time, at most 12 a move, and the one of
    lowest BIC is taken while it lowers the BIC; fixed parents stay.
    (With columns of their own models every move is fitted by 3 EM
    iterations instead of the rank.)  Under ICL the full fits' entropies
    decide.  Every network the
    climb fits that has a lower BIC than the result's network of its
    complexity (or a complexity the search did not reach) takes its
    place; its \code{found} is \code{"climb"} and its search
    \code{loglik} and \code{score} are \code{NA}.  A list with some of
    \code{maxMoves} (default 100), \code{seconds} (default \code{Inf};
    checked after each move) and \code{width} (default 4, the moves
    fitted fully at a time) bounds it, with a warning when a bound stops
    it.  \code{FALSE}, \code{refine = FALSE} or \code{criterion}
    \code{"score"} (the climb's networks have no search score) leave the
    networks as fitted, as does ICL for columns of their own models.
    The attribute \code{"climb"} of the result holds
    the criterion, the moves taken (\code{path}, with the criterion
    after each), their number, how many networks were fitted fully and
    the criterion before and after; given several counts, a list of
    those, one per count climbed, named by the count.}
  \item{prior}{\code{NULL} (the default) for maximum-likelihood fits, or a
    conjugate prior on the Gaussian means and variances from
    \code{\link{hvPrior}} (mclust's \code{priorControl()}): every network
    is then fitted at its posterior mode, no variance collapses onto tied
    values, and \code{observed} and the BIC are those of the mode (see
    \code{\link{hvPrior}} for what that BIC means); the summary says so.
    It acts through the fit, so it needs \code{refine}; the search itself
    is unchanged.  Gaussian models only.}
  \item{categories}{the old name of \code{numCategories}: still accepted,
    with a deprecation warning.}
  \item{x, object}{an \code{hvSearchResult}; for \code{as.data.frame},
    its summary.}
  \item{what}{for \code{as.bn.fit}, as for a network
    (\code{\link{hvNetwork-methods}}); for \code{plot}, \code{"criteria"} plots the criteria against complexity,
    \code{"BIC"} the result's criterion (BIC, AIC or ICL; BIC when it
    chooses by score) against complexity in one colour per count of
    categories, \code{"network"} the chosen network;
    \code{"classification"}, \code{"uncertainty"} and \code{"density"}
    the chosen network with \code{data} (the search's own by default), as
    \code{\link[=plot,hvNetwork,ANY-method]{plot}} of a network does.
    \code{NULL}: \code{"BIC"} for a result of several counts, else
    \code{"criteria"} (for several counts, those of the chosen count's
    networks, which the title says).}
  \item{newdata}{data to predict on, as for
    \code{\link[=predict,hvNetwork-method]{predict}} on a network.}
  \item{nsim, seed}{as for \code{\link[=simulate,hvNetwork-method]{simulate}}
    on a network.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}}.}
  \item{i}{indices of the networks to keep or replace; the result stays an
    \code{hvSearchResult}.}
  \item{value}{the replacing network(s).}
  \item{\dots}{passed to the plotting functions by \code{plot} (for
    \code{"criteria"}, \code{own = TRUE} adds the search's own
    log-likelihood and score; for the criteria plots, graphical
    arguments such as \code{xlab}, \code{ylab} or \code{ylim} replace
    the plot's own, and \code{type} is refused); otherwise ignored.}
}
\value{
  An object of class \code{"hvSearchResult"}: a list of
  \code{"hvNetwork"} objects, one per complexity found, in
  ascending complexity (empty when none was found).  Their nodes are named
  after the columns of \code{data} and are stored in \code{order}.  With
  \code{refine}, each network's tables and parameters are its exact EM fit,
  and slot \code{likelihood} holds its observed-data log-likelihood, with
  how its fit ended as that slot's attribute \code{"fit"} (see
  \code{\link{hvFitInfo}}); with \code{refine = FALSE}, the network is as
  the search left it and slot \code{likelihood} holds the search's
  expected complete-data log-likelihood.  Attributes: \code{n} (observations used),
  \code{model} (its R name, such as \code{"gaussian"}), \code{variables},
  \code{dropped} (rows dropped for having no value), \code{data} (the observations used, one
  row each), \code{criterion} and \code{figures}: every network's figures,
  computed once when the result is made (on the search's threads), which
  \code{print}, \code{summary} and the criterion read.  Replacing networks
  (\code{x[[i]] <- network}, \code{x[[i]]@slot <- value}) computes their
  figures again.  With \code{refine = FALSE}, several \code{starts} and a
  criterion other than \code{"score"}, the attribute \code{"starts"} holds
  every start's networks (a list per start), so that a later fit can
  compare the starts on fitted figures, as \code{\link{hvOrderSearch}}
  does.

  \code{print} and \code{summary} show every network's complexity, the
  search's own log-likelihood and score
  \code{loglik - complexity * log(n) / 2} (of the network as the search
  found it; for Poisson counts it includes the \code{-log(x!)} of every
  value, as the one-category baseline and \code{dpois} do, so that the
  score compares counts of categories), the observed-data log-likelihood of the network returned on
  the observations used (\code{observed}), its
  \code{BIC = -2 observed + complexity * log(n)}, its
  \code{AIC = -2 observed + 2 complexity} and, when computed, its
  \code{ICL} (see \code{criterion}), what found the
  structure (\code{found}: \code{"search"}, or \code{"climb"} for the
  structure climb of \code{climb}), a line saying how the
  networks were fitted (and how many fits stopped at \code{maxIter}), and
  the parents of every variable in the chosen network; \code{summary}
  returns these as a list (\code{table}, \code{best}, \code{criterion},
  \code{parents}, \code{notes}, and \code{remarks}, the sentences printed
  after the table).  A log-likelihood the
  module could not compute is \code{NA} (so are its score and BIC), and
  \code{notes} gives the reason, as it does for networks whose figures
  rest on a collapsed parameter (see Warnings: their BIC is \code{NA} and
  the column \code{collapsed} names the variables).  \code{as.data.frame} of the summary
  is its table with a logical column \code{chosen}, and so is
  \code{as.data.frame} of the result.  \code{getCall} gives the call that
  made the result, so \code{update(fit, numCategories = 4)} searches
  again with other arguments; \code{\link{hvBest}} gives the chosen
  network.

  The chosen network answers for the whole result: \code{coef},
  \code{simulate}, \code{predict}, \code{as.igraph} and \code{as.bn}
  (when igraph and bnlearn are installed) give what they give for that
  network (see \code{\link{hvNetwork-methods}}); \code{logLik} is the
  network's on the observations the search used (\code{nobs} their
  number), or on \code{data} when given, so
  \code{AIC()} and \code{BIC()} of a result are those of its chosen
  network.  \code{plot} draws the observed-data log-likelihood and
  \code{-BIC/2} (and \code{-AIC/2} or \code{-ICL/2} when the result
  chooses by those) against complexity, on the log-likelihood scale,
  higher being better, the chosen network ringed; with \code{own = TRUE}
  (or when no observed figure exists) also the search's own
  log-likelihood and score, which rank structures inside the search but
  compare with no other model.  The points are the networks, one per
  complexity: their structures differ, so they need not rise with
  complexity; the lines join the best up to each complexity, which do,
  as a note below the plot says.  Titles name the model and the count of
  categories.  It returns the summary's table invisibly, with attribute
  \code{"drawn"}: one row per point (\code{series}, \code{complexity},
  \code{value}, \code{col}, \code{pch}).  Its legend lies in the right
  margin, outside the data.
}
\section{Warnings}{
  The observed figures and the refits of the networks found are exact
  inference, whose work per observation is the number of cluster states
  of the network's junction tree: it grows exponentially with the
  network's width, which the most complex networks of a search over many
  variables can make intractable.  Each network is planned first, and one
  whose cluster states exceed \code{getOption("halvik.exactBudget")}
  (default \code{1e5}) is left out: it is returned as the search found
  it, not fitted (\code{\link{hvFitInfo}} gives \code{NULL}), with
  \code{NA} for its observed log-likelihood and BIC, and the criterion
  \code{"BIC"} chooses among the other networks.  One warning says how
  many networks were left out, their complexities, the largest tree's
  cluster states and width, and the budget; raise it with
  \code{options(halvik.exactBudget = )} (\code{Inf} for no limit) to
  compute them.

  When the search's EM ends at \code{emIterations} (3000 by default) with
  the log-likelihood of the network it follows still changing by more than
  \code{stopDelta}, it warns (a warning of class
  \code{"hvUnsettledWarning"}) with the iterations and the last change:
  raise \code{emIterations} to let it settle.  The result's attribute
  \code{em} holds how it ended (\code{iterations}, \code{change},
  \code{settled}, one entry per start), and its summary says so.

  A network whose fit leans on a parameter collapsed onto tied values
  has an unbounded likelihood, or one held only by the fit's floor, so its
  log-likelihood and BIC mean nothing: the variance of a variable
  (Gaussian model) whose categories each sit on one value, a category's
  own variance (\code{variance = "category"}) on a value repeated many
  times, or an exponential category mean on zeros.  The fit holds such a
  parameter at a floor of 1e-10 times the variance (the mean) of the
  variable's values (the floor \code{\link{hvFit}} uses); at or below twice
  the floor it counts as collapsed.  Such a network gets no BIC
  (\code{NA}, as mclust gives for a singular fit), its table row is marked
  in the column \code{collapsed} (the variables, \code{""} for none;
  \code{print} shows \code{yes}), \code{notes} says what collapsed, every
  plot draws it with a cross, and it is never chosen, by either
  criterion, while a network without a collapse exists.  When every
  network has one, the choice falls to the search's score and the summary
  says it is not to be trusted.  The search warns once (a warning of class
  \code{"hvCollapseWarning"}, one for all counts of a call with several),
  naming the variables and the values they collapsed onto.  A Poisson
  mean at its floor is no collapse: its category holds zeros only, whose
  likelihood is bounded.

  Discrete columns (a few distinct values, or many ties) are what
  collapses.  The sound way is to model them as what they are: declare
  them categorical (\code{model = c(cyl = "categorical")}; factor and
  character columns are categorical by default), which gives each hidden
  category a probability per level, where nothing can collapse.  Else drop
  them, jitter them (add noise smaller than their spacing), use fewer
  categories, or, for the Gaussian models, fit with the conjugate prior
  on the variances (\code{prior = hvPrior()}, see \code{\link{hvPrior}}),
  which keeps every variance away from 0 and makes the BIC that of the
  posterior mode.
}
\section{Several counts of categories}{
  With several counts (\code{numCategories = 1:4}, say) the search runs
  once per count and the result holds every network found, by count and
  then by complexity, its networks numbered across counts.  It chooses by
  BIC unless \code{criterion} is given (AIC and ICL compare counts too), since scores rest on each count's
  own expected log-likelihood and do not compare counts.  Its table gains
  a first column \code{categories} (the count, or the counts of the
  variables joined by commas), and \code{summary} an element
  \code{counts}: per count the number of networks, how many of them are
  collapsed (without a BIC), the lowest BIC, the
  complexity that has it and whether the count was chosen, which
  \code{print} shows after the table.  \code{plot} draws the BIC (or the
  result's AIC or ICL; lower is better) against complexity in one colour
  per count, none of them black, the chosen network ringed in black; every other method answers for the
  chosen network.  Count 1 is the one-category baseline: every variable a
  single Gaussian, Poisson or exponential and no arcs, its
  maximum-likelihood parameters and log-likelihood in closed form.  Each
  count's search runs on its own random stream drawn from R's generator,
  so \code{set.seed} gives the same result with or without a cluster.
}
\details{
  On data with missing values the structure search, which scores parent
  sets on complete observations, proposes the structures from data made
  complete: first from the complete rows (from every row with its
  columns' means in the gaps when fewer than twice as many rows as
  columns are complete), then, round after round, from every row with its
  missing values filled by the exact predictions (\code{predict}) of the
  network chosen so far, until the chosen network's structure comes back
  unchanged or after \code{getOption("halvik.fillRounds", 3)} rounds (0:
  the complete rows only).  On airquality and on iris with 20\% of its
  cells masked these filled rounds give networks of lower observed-data
  BIC on all rows than the complete rows alone.  Every network found is
  then fitted (unless \code{refine = FALSE}) and scored on every row: \code{observed}, \code{BIC} and \code{nobs}
  count all of them, while the search's own \code{loglik} and
  \code{score} are those of the rows it ran on (attribute
  \code{searchRows}; \code{proposal} says how they were made).

  The candidate parent sets of a variable are scored on several threads
  (see \code{\link{hvThreads}}); the networks and numbers found are the same
  for any number of threads.
}
\examples{
set.seed(1)
fit <- hvSearch(iris[, 1:4], numCategories = 3, maxParents = 2)
fit                                # every network found, the chosen one marked
plot(fit)                          # criteria against complexity
summary(fit, criterion = "score")$best   # by the search's own score
as.data.frame(summary(fit))
plot(fit, "network")               # the chosen network's graph

# the number of categories chosen by BIC, beside the one-category baseline
byCount <- hvSearch(faithful, numCategories = 1:3)
byCount
plot(byCount)                      # BIC against complexity, one line per count
coef(fit)
BIC(fit)                           # the chosen network's, on the data used
}
\keyword{models}
