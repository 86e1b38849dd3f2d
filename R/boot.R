# Arc strengths by bootstrap, in the manner of bnlearn's boot.strength and
# averaged.network: the search runs on R resamples of the rows (drawn with
# replacement from R's generator), and every pair of variables gets the
# share of the resamples' chosen networks with an arc between them
# (strength) and, among those, the share with the arc in each direction
# (direction).  The table has bnlearn's layout and class, so that bnlearn's
# own functions read it; the averaged network keeps the arcs stronger than
# the threshold, in the direction held more often.

hvBoot <- function(data, R = 200L, ..., orders = FALSE, threshold = NULL, cluster = NULL,
                   workerThreads = 1L) {
  how <- .hv_resampling(data, list(...), "hvBoot", orders, cluster, workerThreads)
  n <- how$n
  R <- .hv_count_arg(R, "R", 1L, min = 1L)
  rows <- lapply(seq_len(R), function(r) sample.int(n, n, replace = TRUE))
  nets <- .hv_resample_networks(how, rows)
  strength <- .hv_boot_strength(lapply(nets, .hv_edges), colnames(how$x))
  if (is.null(threshold)) {
    threshold <- attr(strength, "threshold")
  } else if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold) ||
             threshold < 0 || threshold > 1) {
    stop("'threshold' must be a single number between 0 and 1", call. = FALSE)
  }
  structure(list(strength = strength, averaged = .hv_averaged(strength, threshold),
                 threshold = threshold, R = R, n = n, networks = nets, call = match.call()),
            class = "hvBoot")
}

# The strength table of the arcs `arcs` (one from/to data frame per
# resample) over the variables `vars`: every ordered pair of distinct
# variables, as bnlearn's boot.strength lists them, with its threshold.
.hv_boot_strength <- function(arcs, vars) {
  p <- length(vars)
  counts <- matrix(0, p, p, dimnames = list(vars, vars))
  for (a in arcs)
    if (nrow(a))
      counts[cbind(match(a$from, vars), match(a$to, vars))] <-
        counts[cbind(match(a$from, vars), match(a$to, vars))] + 1
  pairs <- which(row(counts) != col(counts), arr.ind = TRUE)
  pairs <- pairs[order(pairs[, 1], pairs[, 2]), , drop = FALSE]
  forward <- counts[pairs]
  either <- forward + counts[pairs[, 2:1, drop = FALSE]]
  out <- data.frame(from = vars[pairs[, 1]], to = vars[pairs[, 2]],
                    strength = either / length(arcs),
                    direction = ifelse(either > 0, forward / pmax(either, 1), 0),
                    stringsAsFactors = FALSE)
  structure(out, nodes = vars, method = "bootstrap", threshold = .hv_strength_threshold(out$strength),
            class = c("bn.strength", "data.frame"))
}

# bnlearn's default threshold (Scutari and Nagarajan, 2013): the quantile
# of the strengths at the p0 whose step function, 0 below p0 and 1 above,
# is nearest the strengths' empirical distribution in L1.
.hv_strength_threshold <- function(s) {
  if (!length(s))
    return(0)
  e <- stats::ecdf(s)
  u <- stats::knots(e)
  norm <- function(p) sum(diff(unique(c(0, u, 1))) * abs(e(unique(c(0, u[u < 1]))) - p))
  p0 <- stats::optimize(norm, c(0, 1))$minimum
  if (norm(1) < norm(p0)) p0 <- 1
  if (norm(0) < norm(p0)) p0 <- 0
  stats::quantile(s, p0, type = 1, names = FALSE)
}

# The averaged network's arcs: every pair whose strength exceeds
# `threshold`, in the direction held in more than half of the resamples
# with an arc (a pair held as often both ways is left out: a network has
# no undirected arcs).  An arc that would close a cycle is left out too,
# the weaker first.
.hv_averaged <- function(strength, threshold) {
  keep <- strength[strength$strength > threshold & strength$direction > 0.5, , drop = FALSE]
  keep <- keep[order(-keep$strength, -keep$direction), , drop = FALSE]
  vars <- attr(strength, "nodes")
  taken <- rep(TRUE, nrow(keep))
  for (i in seq_len(nrow(keep))) {
    arcs <- as.matrix(keep[which(taken[seq_len(i)]), c("from", "to")])
    if (is.na(.hv_arc_order(arcs, vars, seq_along(vars))[1]))
      taken[i] <- FALSE
  }
  out <- keep[taken, , drop = FALSE]
  out <- out[order(match(out$from, vars), match(out$to, vars)), , drop = FALSE]
  rownames(out) <- NULL
  class(out) <- "data.frame"
  out[c("from", "to", "strength", "direction")]
}

print.hvBoot <- function(x, ...) {
  cat(sprintf("Bootstrap arc strengths: %d resamples of %d observations\n", x$R, x$n))
  cat(sprintf("Averaged network (strength above %.3g%s, in the direction held more often): %s\n",
              x$threshold, if (is.null(x$call$threshold)) ", bnlearn's rule" else "",
              .hv_count_of(nrow(x$averaged), "arc")))
  if (nrow(x$averaged))
    print(x$averaged, row.names = FALSE, digits = 3)
  s <- x$strength
  strong <- s[s$strength > 0 & s$direction > 0, , drop = FALSE]
  cat(sprintf("\nEvery arc seen (%d of the %d ordered pairs):\n", nrow(strong), nrow(s)))
  print(strong[order(-strong$strength, -strong$direction), , drop = FALSE], row.names = FALSE,
        digits = 3)
  invisible(x)
}

as.data.frame.hvBoot <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- x$strength
  class(out) <- "data.frame"
  attributes(out)[c("nodes", "method", "threshold")] <- NULL
  out$averaged <- paste(out$from, out$to) %in% paste(x$averaged$from, x$averaged$to)
  if (!is.null(row.names))
    rownames(out) <- row.names
  out
}

tidy.hvBoot <- function(x, ...) as.data.frame(x)

# The strength of every pair with an arc in some resample, strongest
# first, as bars (their direction's share darker), the threshold dashed.
plot.hvBoot <- function(x, main = NULL, ...) {
  s <- x$strength
  s <- s[s$strength > 0 & s$direction > 0, , drop = FALSE]
  s <- s[order(s$strength, s$direction), , drop = FALSE]
  if (!nrow(s))
    stop("'x' has no arc in any resample", call. = FALSE)
  if (is.null(main))
    main <- sprintf("Arc strengths over %d bootstrap resamples", x$R)
  labels <- paste(s$from, "->", s$to)
  old <- graphics::par(mar = c(5.1, max(4.1, max(nchar(labels)) * 0.55), 4.1, 2.1))
  on.exit(graphics::par(old))
  at <- graphics::barplot(s$strength, horiz = TRUE, names.arg = labels, las = 1, xlim = c(0, 1),
                          col = "grey85", border = NA, main = main, cex.names = 0.8,
                          xlab = "strength (share of resamples with the arc, either way); dark: this direction", ...)
  graphics::barplot(s$strength * s$direction, horiz = TRUE, add = TRUE, col = "steelblue",
                    border = NA, axes = FALSE)
  graphics::abline(v = x$threshold, lty = 2)
  graphics::mtext(sprintf("threshold %.3g", x$threshold), side = 3, at = x$threshold,
                  line = 0.2, cex = 0.8)
  invisible(data.frame(s, y = as.vector(at), row.names = NULL))
}
