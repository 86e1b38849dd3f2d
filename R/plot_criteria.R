# The plots of a search result's figures against complexity: its criteria
# on the log-likelihood scale, and a criterion by count of categories.
# Each says which way is better and what its points and lines are: every
# complexity has its own network, whose structure need not contain the
# previous one's, so the points need not rise or fall in turn; the lines
# join the best so far, which do.  Networks that lean on a collapsed
# parameter are marked (.hv_collapse_mark).  Both return the figures
# table invisibly, with the attribute "drawn": one row per point drawn
# (series, complexity, value, colour, symbol).

# Colours of `k` series or counts, none of them black (the mark of the
# chosen network): the Okabe-Ito palette after its black, for more an HCL
# palette.
.hv_palette <- function(k) {
  if (k <= 7L) unname(grDevices::palette.colors(k + 1L, "Okabe-Ito")[-1L])
  else grDevices::hcl.colors(k, "Dark 3")
}

# The running best of `v` over its order (`higher`: the maximum, else the
# minimum), missing figures skipped; NA before the first figure.
.hv_running_best <- function(v, higher) {
  w <- v
  w[!is.finite(w)] <- if (higher) -Inf else Inf
  out <- if (higher) cummax(w) else cummin(w)
  out[!is.finite(out)] <- NA_real_
  out
}

# The lines below the plot that say what it draws.
.hv_plot_note <- function(lines) {
  for (k in seq_along(lines))
    graphics::mtext(lines[k], side = 1, line = 3 + k, cex = 0.75, col = "grey30")
}

# The criteria of a result of one count against complexity, on the
# log-likelihood scale (higher is better): the observed log-likelihood,
# -BIC/2 and -criterion/2 of the result's criterion; `own` adds the
# search's own log-likelihood and score (the only ones of a result without
# data).  `of`, for the networks of one count taken from a result of
# several, names them all in the title.
.hv_plot_search <- function(x, main = NULL, cex.main = NULL, own = FALSE, of = NULL, ...) {
  s <- .hv_plot_summary(x)
  tab <- s$table
  by <- s$by
  values <- list(observed = tab$observed, `-BIC/2` = -tab$BIC / 2)
  if (by != "BIC")
    values[[sprintf("-%s/2", by)]] <- -tab[[by]] / 2
  seen <- vapply(values, function(v) any(is.finite(v)), logical(1))
  if (own || !any(seen))
    values <- c(values, list(`search's loglik` = tab$loglik, `search's score` = tab$score))
  values <- values[vapply(values, function(v) any(is.finite(v)), logical(1))]
  if (is.null(main))
    main <- sprintf("%s mixture network search, %s%s (n = %d)",
                    .hv_result_title(s$model, s$variance),
                    paste(unique(.hv_count_labels(.hv_net_counts(x))), collapse = ", "),
                    if (is.null(of)) "" else sprintf(": the chosen count of %s", of), s$n)
  cols <- .hv_palette(length(values))
  finite <- unlist(values)[is.finite(unlist(values))]
  ylim <- if (length(finite)) range(finite) else c(0, 1)
  low <- .hv_is_collapsed(tab)
  mark <- .hv_collapse_mark(low)
  old <- .hv_legend_margin(c(names(values), mark$legend))
  old <- c(old, graphics::par(mar = pmax(graphics::par("mar"), c(7.1, 0, 0, 0))))
  on.exit(graphics::par(old[!duplicated(names(old))]))
  .hv_plot_frame(range(tab$complexity), ylim,
                 list(xlab = "complexity (free parameters)",
                      ylab = "log-likelihood scale (higher is better)", main = main,
                      cex.main = .hv_main_cex(main, cex.main)), list(...))
  drawn <- list()
  for (j in seq_along(values)) {
    v <- values[[j]]
    graphics::lines(tab$complexity, .hv_running_best(v, TRUE), type = "s", col = cols[j])
    graphics::points(tab$complexity, v, pch = mark$pch, col = cols[j])
    drawn[[j]] <- data.frame(series = names(values)[j], complexity = tab$complexity, value = v,
                             col = cols[j], pch = mark$pch, stringsAsFactors = FALSE)
  }
  if (!is.na(s$best)) {
    graphics::abline(v = tab$complexity[s$best], lty = 3, col = "grey40")
    graphics::points(rep(tab$complexity[s$best], length(values)),
                     vapply(values, `[`, numeric(1), s$best), pch = 1, cex = 2, col = "black")
  }
  .hv_legend_outside(c(names(values), "chosen", mark$legend),
                     col = c(cols, "black", mark$col), lty = c(rep(1, length(values)), NA, mark$lty),
                     pch = c(rep(20, length(values)), 1, mark$key))
  .hv_plot_note(c("points: the network of each complexity (structures differ, so they need not rise);",
                  "lines: the best up to that complexity. observed: log-likelihood of the data."))
  invisible(structure(tab, drawn = do.call(rbind, drawn)))
}

# A criterion against complexity, one colour per count of categories
# (lower is better): the result's criterion, BIC when it chooses by
# score, which does not compare counts.  The chosen network is ringed.
.hv_plot_counts <- function(x, main = NULL, cex.main = NULL, ...) {
  s <- .hv_plot_summary(x)
  tab <- s$table
  by <- s$by
  counts <- if (is.null(tab$categories)) .hv_net_counts(x) else tab$categories
  levels <- unique(counts)
  if (is.null(main))
    main <- sprintf("%s mixture network search: %s by number of categories (n = %d)",
                    .hv_result_title(s$model, s$variance), by, s$n)
  value <- tab[[by]]
  finite <- value[is.finite(value)]
  low <- .hv_is_collapsed(tab)
  if (!length(finite))
    stop(if (all(low)) sprintf("'x' has no %s to plot: every network leans on a parameter collapsed onto tied values (print(x) says which)", by)
         else sprintf("'x' has no %s to plot (its networks could not be scored on its data)", by),
         call. = FALSE)
  cols <- .hv_palette(length(levels))
  labels <- .hv_count_labels(levels)
  mark <- .hv_collapse_mark(low)
  old <- .hv_legend_margin(c(labels, mark$legend))
  old <- c(old, graphics::par(mar = pmax(graphics::par("mar"), c(7.1, 0, 0, 0))))
  on.exit(graphics::par(old[!duplicated(names(old))]))
  .hv_plot_frame(range(tab$complexity), range(finite),
                 list(main = main, cex.main = .hv_main_cex(main, cex.main),
                      xlab = "complexity (free parameters)",
                      ylab = sprintf("%s (lower is better)", by)), list(...))
  drawn <- list()
  for (k in seq_along(levels)) {
    rows <- which(counts == levels[k])
    graphics::lines(tab$complexity[rows], .hv_running_best(value[rows], FALSE), type = "s",
                    col = cols[k])
    graphics::points(tab$complexity[rows], value[rows], pch = mark$pch[rows], col = cols[k])
    # a network without a figure is marked on the plot's lower edge
    edge <- rows[low[rows]]
    graphics::points(tab$complexity[edge], rep(graphics::par("usr")[3], length(edge)),
                     pch = 4, col = cols[k], xpd = NA)
    drawn[[k]] <- data.frame(series = labels[k], complexity = tab$complexity[rows],
                             value = value[rows], col = cols[k], pch = mark$pch[rows],
                             stringsAsFactors = FALSE)
  }
  if (!is.na(s$best))
    graphics::points(tab$complexity[s$best], value[s$best], pch = 1, cex = 2, col = "black")
  .hv_legend_outside(c(labels, "chosen", mark$legend),
                     col = c(cols, "black", mark$col), lty = c(rep(1, length(cols)), NA, mark$lty),
                     pch = c(rep(20, length(cols)), 1, mark$key))
  .hv_plot_note(c("points: the network of each complexity (structures differ, so they need not fall);",
                  "lines: the lowest up to that complexity."))
  invisible(structure(tab, drawn = do.call(rbind, drawn)))
}

# The summary of `x` for a plot of its criteria, with the criterion drawn
# (`by`: the result's, BIC when it chooses by score, which does not compare
# counts); an error when there is no network.
.hv_plot_summary <- function(x) {
  s <- summary(x)
  if (!nrow(s$table))
    stop("'x' holds no network to plot", call. = FALSE)
  s$by <- if (s$criterion == "score") "BIC" else s$criterion
  s
}

# The empty frame of a criteria plot over `x` and `y`: the plot's own
# labels `own`, each replaced by the user's graphical argument of that
# name in `dots` (xlab, ylab, ylim, log, ...).  Its points and steps are
# its own: a `type` is refused.
.hv_plot_frame <- function(x, y, own, dots) {
  if (!is.null(dots$type))
    stop("'type': the plot draws its own points and steps; leave it out", call. = FALSE)
  do.call(graphics::plot, c(list(x, y, type = "n"), utils::modifyList(own, dots)))
}
