# Plots of a network with data, in the manner of mclust's: the observations
# in every pair of variables coloured by their most probable hidden
# category ("classification"), drawn larger and darker the less sure that
# category is ("uncertainty"), and the network's density of every pair as
# contours with each variable's own density on the diagonal ("density").
# Every node has its own hidden category: in the row of variable v (v on
# the vertical axis) the points take v's categories, unless `by` names the
# node whose categories colour every panel.  Colours and symbols are
# mclust's.  Each returns, invisibly, what it drew: `points` (one row per
# point: row and column variables, x, y, colour, symbol, size) and, for
# "density", `density` (per pair the grid and the density on it).

.hv_class_colors <- c("dodgerblue2", "red3", "green3", "slateblue", "darkorange", "skyblue1",
                      "violetred4", "forestgreen", "steelblue4", "slategrey", "brown", "black",
                      "darkseagreen", "darkgoldenrod3", "olivedrab", "royalblue", "tomato4",
                      "cyan2", "springgreen2")
.hv_class_symbols <- c(16, 0, 17, 3, 15, 4, 1, 8, 2, 7, 5, 9, 6, 10, 11, 18, 12, 13, 14)

.hv_data_plots <- c("classification", "uncertainty", "density")

# Colour `k` of a category (recycled past mclust's 19).
.hv_class_color <- function(k) .hv_class_colors[(k - 1L) %% length(.hv_class_colors) + 1L]
.hv_class_symbol <- function(k) .hv_class_symbols[(k - 1L) %% length(.hv_class_symbols) + 1L]

# The densities of node v's values `x` under each of its categories, one
# column per category.
.hv_category_densities <- function(net, v, x, word) {
  beta <- as.numeric(net@betas[[v]])
  vapply(seq_along(beta), function(k) switch(word,
    Gaus = stats::dnorm(x, beta[k], sqrt(net@sigmas[v])),
    Vgaus = stats::dnorm(x, beta[k], sqrt(net@variances[[v]][k])),
    Pois = stats::dpois(x, beta[k]),
    Exp = stats::dexp(x, 1 / beta[k])), numeric(length(x)))
}

# A grid of `n` points over the range of `x` (the whole numbers in it for
# counts).
.hv_grid <- function(x, n, word) {
  r <- range(x, na.rm = TRUE)
  if (word == "Pois")
    return(seq(floor(r[1]), ceiling(r[2])))
  pad <- 0.05 * diff(r)
  seq(r[1] - pad, r[2] + pad, length.out = n)
}

.hv_plot_data <- function(net, data, what, dimens = NULL, by = NULL, ngrid = 50L,
                          main = NULL, ...) {
  .hv_check_network(net, "x")
  if (is.null(data))
    stop(sprintf("'data' is needed for what = \"%s\": plot(network, data, what = \"%s\")", what, what),
         call. = FALSE)
  word <- .hv_network_model(net, NULL)
  nodes <- .hv_node_names(net)
  shown <- if (is.null(dimens)) seq_along(nodes) else .hv_node_numbers(net, dimens, "dimens")
  if (length(shown) < 2L)
    stop("'dimens' must name at least two variables", call. = FALSE)
  idx <- .hv_node_columns(net, data)
  x <- t(.hv_module_samples(data, idx))
  colnames(x) <- nodes
  post <- hvPosterior(net, data)
  if (!is.null(by))
    by <- .hv_node_numbers(net, by, "by")
  if (length(by) > 1L)
    stop("'by' must name one node", call. = FALSE)
  # per node: its most probable category and how unsure that is
  cls <- lapply(post, function(p) max.col(replace(p, is.na(p), 0), ties.method = "first"))
  unsure <- lapply(post, function(p) 1 - apply(p, 1, max))
  K <- max(lengths(net@categories)[if (is.null(by)) shown else by])
  if (is.null(main))
    main <- sprintf("%s mixture network, %s: %s", .hv_model_title(word),
                    .hv_count_labels(.hv_net_counts(list(net))),
                    switch(what, classification = "classification",
                           uncertainty = "uncertainty (larger and darker: less sure)",
                           density = "density"))
  old <- graphics::par(mfrow = c(length(shown), length(shown)), mar = rep(0.25, 4),
                       oma = c(3, 3, 5, 1))
  on.exit(graphics::par(old))
  points <- list()
  grids <- list()
  for (r in shown) for (c in shown) {
    if (r == c) {
      grids[[nodes[r]]] <- .hv_data_diagonal(net, r, x, what, word, ngrid)
      next
    }
    graphics::plot(range(x[, c], na.rm = TRUE), range(x[, r], na.rm = TRUE), type = "n",
                   axes = FALSE, xlab = "", ylab = "", ...)
    graphics::box(col = "grey60")
    if (r == shown[length(shown)]) graphics::axis(1, cex.axis = 0.7)
    if (c == shown[1]) graphics::axis(2, cex.axis = 0.7)
    if (what == "density") {
      grids[[paste(nodes[c], nodes[r], sep = ":")]] <- .hv_pair_density(net, c, r, x, word, ngrid)
      next
    }
    k <- cls[[if (is.null(by)) r else by]]
    u <- unsure[[if (is.null(by)) r else by]]
    drawn <- .hv_class_points(x[, c], x[, r], k, u, what)
    points[[length(points) + 1L]] <- data.frame(row = nodes[r], column = nodes[c], drawn,
                                                stringsAsFactors = FALSE)
  }
  graphics::mtext(main, side = 3, outer = TRUE, line = 3, font = 2)
  if (what != "density")
    .hv_class_legend(K, by, nodes)
  points <- do.call(rbind, points)
  if (!is.null(points))
    rownames(points) <- NULL
  invisible(list(points = points, density = if (what == "density") grids))
}

# The points of one panel: mclust's colour and symbol of each category,
# and for "uncertainty" its bubbles (size and opacity growing with the
# uncertainty, scaled over the panel's points).  Returns what it drew.
.hv_class_points <- function(px, py, k, u, what) {
  col <- .hv_class_color(k)
  if (what == "classification") {
    pch <- .hv_class_symbol(k)
    cex <- rep(1, length(k))
  } else {
    scaled <- (u - min(u)) / (max(u) - min(u) + sqrt(.Machine$double.eps))
    radius <- sqrt(scaled / pi)
    radius <- (radius - min(radius)) / (max(radius) - min(radius) + sqrt(.Machine$double.eps))
    cex <- 0.3 + 1.7 * radius
    col <- mapply(grDevices::adjustcolor, col = col, alpha.f = 0.3 + 0.6 * scaled,
                  USE.NAMES = FALSE)
    pch <- rep(19, length(k))
  }
  graphics::points(px, py, col = col, pch = pch, cex = cex)
  data.frame(x = px, y = py, col = col, pch = pch, cex = cex, category = k,
             uncertainty = u, stringsAsFactors = FALSE)
}

# The diagonal panel of node v: its name, and for "density" its own
# density (a mixture over its categories' marginal probabilities) on a
# grid, which it returns.
.hv_data_diagonal <- function(net, v, x, what, word, ngrid) {
  name <- .hv_node_names(net, v)
  if (what != "density") {
    graphics::plot.new()
    graphics::text(0.5, 0.5, name, cex = 1.1)
    return(NULL)
  }
  g <- .hv_grid(x[, v], ngrid, word)
  f <- drop(.hv_category_densities(net, v, g, word) %*% as.numeric(hvMarginal(net, v)))
  graphics::plot(g, f, type = if (word == "Pois") "h" else "l", axes = FALSE, xlab = "",
                 ylab = "", col = "grey20")
  graphics::box(col = "grey60")
  graphics::mtext(name, side = 3, line = -1.2, cex = 0.8)
  list(x = g, density = f)
}

# The density of the pair of nodes (column cv on the horizontal axis, row
# rv on the vertical): the sum over their joint categories of the joint
# probability times each value's density, drawn as contours over the
# observations in grey.
.hv_pair_density <- function(net, cv, rv, x, word, ngrid) {
  gx <- .hv_grid(x[, cv], ngrid, word)
  gy <- .hv_grid(x[, rv], ngrid, word)
  joint <- hvJoint(net, c(cv, rv))
  z <- .hv_category_densities(net, cv, gx, word) %*% joint %*%
    t(.hv_category_densities(net, rv, gy, word))
  graphics::points(x[, cv], x[, rv], pch = 20, cex = 0.4, col = "grey70")
  graphics::contour(gx, gy, z, add = TRUE, drawlabels = FALSE, nlevels = 8, col = "dodgerblue3")
  list(x = gx, y = gy, density = z)
}

# The categories' colours and symbols above the panels.
.hv_class_legend <- function(K, by, nodes) {
  labels <- paste0("C", seq_len(K))
  graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  graphics::plot.new()
  graphics::legend("top", inset = 0.045, horiz = TRUE, bty = "n", cex = 0.8,
                   legend = labels, col = .hv_class_color(seq_len(K)),
                   pch = .hv_class_symbol(seq_len(K)),
                   title = if (is.null(by)) "most probable hidden category of the row's variable"
                           else sprintf("most probable hidden category of %s", nodes[by]))
}
