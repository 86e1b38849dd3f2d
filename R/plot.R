# Plots with base graphics: a network as its DAG drawn in topological
# layers, and a search result as its criteria against complexity.

# Layer of every node (.hv_node_layers); a cycle (possible only in a
# hand-made object) is an error.
.hv_layers <- function(parents, n) {
  parents <- lapply(seq_len(n), function(i) as.integer(parents[i][[1]]))
  if (any(unlist(parents) < 1L | unlist(parents) > n))
    stop("'x' has parent numbers outside its nodes", call. = FALSE)
  layer <- .hv_node_layers(parents)
  if (anyNA(layer))
    stop("'x' is not acyclic: its parents form a cycle", call. = FALSE)
  layer
}

# The network's graph: boxes labelled by variable, arcs from parents to
# children, thick where the child shares its parent's hidden category
# (R/shares.R, said in the title).  The layout (R/layout.R) is the layered drawing unless `layout`
# gives coordinates or an igraph layout function; it is returned invisibly.
.hv_plot_network <- function(x, main = NULL, col = "grey92", border = "grey30",
                             edge.col = "grey40", cex = 1, layout = NULL, cex.main = NULL,
                             ...) {
  .hv_check_network(x, "x")
  shares <- .hv_shares(x)
  if (is.null(main))
    main <- sprintf("%s mixture network (complexity %d%s)",
                    .hv_network_title(x), as.integer(x@complexity[1]),
                    if (any(shares != 0L)) "; thick arcs: the child shares its parent's hidden category"
                    else "")
  nodes <- .hv_node_names(x)
  thick <- sprintf("%s -> %s", nodes[shares[shares != 0L]], nodes[shares != 0L])
  old <- graphics::par(mar = c(0.5, 0.5, 3, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i")
  graphics::title(main = main, cex.main = .hv_main_cex(main, cex.main), ...)
  pos <- if (is.null(layout)) .hv_layered_layout(x, cex) else .hv_given_layout(x, layout, cex)
  if (!nrow(pos))
    return(invisible(pos))
  arcs <- attr(pos, "arcs")
  for (a in seq_along(arcs)) {
    path <- arcs[[a]]
    k <- nrow(path)
    lwd <- if (names(arcs)[a] %in% thick) 3 else 1
    graphics::lines(path[, "x"], path[, "y"], col = edge.col, lwd = lwd)
    graphics::arrows(path[k - 1L, "x"], path[k - 1L, "y"], path[k, "x"], path[k, "y"],
                     length = 0.08, col = edge.col, lwd = lwd)
  }
  graphics::rect(pos$x - pos$width / 2, pos$y - pos$height / 2, pos$x + pos$width / 2,
                 pos$y + pos$height / 2, col = col, border = border)
  graphics::text(pos$x, pos$y, pos$node, cex = attr(pos, "cex"))
  invisible(pos)
}

# The size of a main title: `given` when the caller gave one, else the
# usual size, made smaller when the title would run past the device's edge
# (it is centred over the plot region, which a legend margin shifts left).
.hv_main_cex <- function(main, given = NULL) {
  if (!is.null(given))
    return(given)
  usual <- graphics::par("cex.main")
  wide <- max(graphics::strwidth(main, units = "inches", cex = usual,
                                 font = graphics::par("font.main")), 0)
  centre <- mean(graphics::par("plt")[1:2]) * graphics::par("fin")[1]
  room <- 2 * min(centre, graphics::par("fin")[1] - centre) * 0.96
  if (wide > room) usual * room / wide else usual
}

# A network alone draws its graph; with data (`y`, or `data`) it draws
# what = "classification", "uncertainty" or "density" (R/plot_data.R).
setMethod("plot", signature(x = "hvNetwork", y = "ANY"),
          function(x, y, what = NULL, data = NULL, ...) {
            if (!missing(y))
              data <- y
            what <- if (is.null(what)) (if (is.null(data)) "network" else "classification")
                    else .hv_one_of(what, c("network", .hv_data_plots), "what")
            if (what == "network") .hv_plot_network(x, ...)
            else .hv_plot_data(x, data, what, ...)
          })

# How plots mark the networks `low` that lean on a collapsed parameter: a
# cross in place of the dot (`pch`, one per network), and the legend's
# entry when there are any.
.hv_collapse_mark <- function(low) {
  list(pch = ifelse(low, 4, 20),
       legend = if (any(low)) "collapsed (no BIC)", col = if (any(low)) "black",
       lty = if (any(low)) NA, key = if (any(low)) 4)
}

# A result of several counts shows its BIC by count unless told otherwise;
# its criteria are those of the chosen count's networks.
# The chosen network's plots with data take the search's data unless
# given other `data`.
plot.hvSearchResult <- function(x, what = NULL, data = NULL, ...) {
  several <- !is.null(attr(x, "counts"))
  what <- if (is.null(what)) (if (several) "BIC" else "criteria")
          else .hv_one_of(what, c("criteria", "network", "BIC", .hv_data_plots), "what")
  if (what == "network")
    return(.hv_plot_network(.hv_chosen(x, "x"), ...))
  if (what %in% .hv_data_plots)
    return(.hv_plot_data(.hv_chosen(x, "x"), if (is.null(data)) .hv_kept_data(x) else data,
                         what, ...))
  if (what == "BIC")
    return(.hv_plot_counts(x, ...))
  of <- NULL
  if (several) {
    counts <- .hv_net_counts(x)
    best <- summary(x)$best
    if (!is.na(best)) {
      of <- paste(unique(counts), collapse = ", ")
      x <- x[counts == counts[best]]
    }
  }
  .hv_plot_search(x, of = of, ...)
}
