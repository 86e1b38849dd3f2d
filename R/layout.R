# Where a network's drawing puts its boxes and arcs, so that every arc can
# be seen: a layered drawing in which an arc that skips layers runs through
# a slot of its own in every layer it crosses, beside the boxes, and no arc
# passes behind a box other than its own two ends.
#
# Layers: roots on top, every other node one layer below its lowest-placed
# parent.  Order inside a layer: barycentre sweeps over the arcs' slots, the
# order with the fewest crossings kept.  Places: nodes and slots side by side
# at least a gap apart, pulled towards their neighbours by isotonic
# regression.  Everything is measured at cex 1 in user units and scaled down
# as one, text included, when the drawing would not fit the plot region.

# The drawing's layout on the current plot window (0 to 1 both ways): a
# data frame with one row per node (its layer, centre x and y, box width
# and height) whose attribute "arcs" holds one path per arc (a two-column
# matrix of x and y, parent first, named "parent -> child") and attribute
# "cex" the text size the boxes are measured for.
.hv_layered_layout <- function(net, cex = 1) {
  nodes <- .hv_node_names(net)
  n <- length(nodes)
  layer <- .hv_layers(net@parents, n)
  edges <- .hv_edges(net)
  from <- match(edges$from, nodes)
  to <- match(edges$to, nodes)
  # every arc as a chain of slots: its parent, a slot per layer it skips,
  # its child; slots n + 1, n + 2, ... are the arcs' own
  skips <- pmax(layer[to] - layer[from] - 1L, 0L)
  offset <- n + cumsum(c(0L, skips))[seq_along(skips)]
  chains <- lapply(seq_along(from), function(e) c(from[e], offset[e] + seq_len(skips[e]), to[e]))
  slot_layer <- c(layer, unlist(lapply(seq_along(from), function(e) layer[from[e]] + seq_len(skips[e]))))
  upper <- unlist(lapply(chains, function(ch) ch[-length(ch)]))
  lower <- unlist(lapply(chains, function(ch) ch[-1L]))
  rank <- .hv_layer_order(slot_layer, upper, lower)

  m <- graphics::strwidth("m", cex = 1)
  width <- c(graphics::strwidth(nodes, cex = 1) + 1.2 * m, rep(0.6 * m, length(slot_layer) - n))
  x <- .hv_layer_places(slot_layer, rank, width, gap = m, upper, lower)
  height <- graphics::strheight("Mg", cex = 1) * 1.9
  depth <- max(c(layer, 1L))
  # one scale for the whole drawing: it fits the width, and the boxes fill
  # at most half of a layer's height
  span <- diff(range(c(x - width / 2, x + width / 2)))
  scale <- min(cex, 0.96 / span, 0.5 / (depth * height))
  x <- 0.5 + (x - mean(range(c(x - width / 2, x + width / 2)))) * scale
  width <- width * scale
  height <- height * scale
  y <- 1 - (slot_layer - 0.5) / depth
  arcs <- .hv_arc_paths(chains, x, y, width[seq_len(n)], height, n)
  names(arcs) <- sprintf("%s -> %s", edges$from, edges$to)
  out <- data.frame(node = nodes, layer = layer, x = x[seq_len(n)], y = y[seq_len(n)],
                    width = width[seq_len(n)], height = rep(height, n), stringsAsFactors = FALSE)
  structure(out, arcs = arcs, cex = scale)
}

# Positions (1, 2, ...) of the slots inside their layers: layer by layer
# from the top by the mean position of their upper neighbours, then sweeps
# down and up by the neighbours on the side just placed; the order with
# the fewest crossings is kept.
.hv_layer_order <- function(slot_layer, upper, lower) {
  depth <- max(c(slot_layer, 1L))
  rank <- numeric(length(slot_layer))
  members <- split(seq_along(slot_layer), factor(slot_layer, levels = seq_len(depth)))
  rank[members[[1]]] <- seq_along(members[[1]])
  place <- function(l, by, other) {
    ids <- members[[l]]
    hit <- by %in% ids
    bary <- tapply(rank[other[hit]], by[hit], mean)
    key <- rank[ids]
    if (all(key == 0))
      key <- seq_along(ids)
    known <- as.character(ids) %in% names(bary)
    key[known] <- bary[as.character(ids[known])]
    rank[ids[order(key, rank[ids], ids)]] <<- seq_along(ids)
  }
  for (l in seq_len(depth)[-1])
    place(l, lower, upper)
  best <- rank
  fewest <- .hv_crossings(rank, slot_layer, upper, lower)
  for (sweep in seq_len(4L)) {
    for (l in rev(seq_len(depth - 1L)))
      place(l, upper, lower)
    for (l in seq_len(depth)[-1])
      place(l, lower, upper)
    now <- .hv_crossings(rank, slot_layer, upper, lower)
    if (now < fewest) {
      fewest <- now
      best <- rank
    }
  }
  best
}

# Crossings of the segments between consecutive layers.  Counted by pairs;
# a drawing with more than 4000 segments between two layers is not counted
# (Inf keeps the first order).
.hv_crossings <- function(rank, slot_layer, upper, lower) {
  total <- 0
  for (segs in split(seq_along(upper), slot_layer[upper])) {
    if (length(segs) > 4000L)
      return(Inf)
    a <- rank[upper[segs]]
    b <- rank[lower[segs]]
    total <- total + sum(outer(a, a, "<") & outer(b, b, ">"))
  }
  total
}

# Centres of the slots: side by side in their order, at least `gap` apart
# between edges, then sweeps that pull every slot towards the mean of its
# neighbours in the layer above (down) or below (up) as far as the order
# and the gaps allow (isotonic regression on the shifted targets).
.hv_layer_places <- function(slot_layer, rank, width, gap, upper, lower) {
  depth <- max(c(slot_layer, 1L))
  members <- lapply(split(seq_along(slot_layer), factor(slot_layer, levels = seq_len(depth))),
                    function(ids) ids[order(rank[ids])])
  x <- numeric(length(slot_layer))
  least <- function(ids) c(0, cumsum((width[ids[-1]] + width[ids[-length(ids)]]) / 2 + gap))
  for (ids in members) {
    at <- least(ids)
    x[ids] <- at - mean(at)
  }
  settle <- function(ids, by, other) {
    if (!length(ids))
      return()
    hit <- by %in% ids
    want <- x[ids]
    if (any(hit)) {
      pull <- tapply(x[other[hit]], by[hit], mean)
      known <- as.character(ids) %in% names(pull)
      want[known] <- pull[as.character(ids[known])]
    }
    at <- least(ids)
    x[ids] <<- if (length(ids) > 1L) stats::isoreg(want - at)$yf + at else want
  }
  for (sweep in seq_len(3L)) {
    for (l in seq_len(depth)[-1])
      settle(members[[l]], lower, upper)
    for (l in rev(seq_len(depth - 1L)))
      settle(members[[l]], upper, lower)
  }
  x
}

# The path of every arc: from a port on its parent's lower edge, down
# through its slots (across each slot's layer), to a port on its child's
# upper edge.  A node's ports are spread along its edge in the order of
# where their arcs go, so that arcs leave and arrive apart.
.hv_arc_paths <- function(chains, x, y, width, height, n) {
  h <- height / 2
  out_port <- .hv_ports(chains, x, width, first = TRUE)
  in_port <- .hv_ports(chains, x, width, first = FALSE)
  lapply(seq_along(chains), function(e) {
    ch <- chains[[e]]
    mid <- ch[-c(1L, length(ch))]
    px <- c(out_port[e], rep(x[mid], each = 2L), in_port[e])
    py <- c(y[ch[1]] - h, as.vector(rbind(y[mid] + h, y[mid] - h)), y[ch[length(ch)]] + h)
    cbind(x = px, y = py)
  })
}

.hv_ports <- function(chains, x, width, first) {
  node <- vapply(chains, function(ch) if (first) ch[1] else ch[length(ch)], numeric(1))
  toward <- vapply(chains, function(ch) if (first) ch[2] else ch[length(ch) - 1L], numeric(1))
  port <- numeric(length(chains))
  for (ids in split(seq_along(chains), node)) {
    ids <- ids[order(x[toward[ids]], ids)]
    v <- node[ids[1]]
    port[ids] <- x[v] + (seq_along(ids) / (length(ids) + 1) - 0.5) * 0.8 * width[v]
  }
  port
}

# A layout from coordinates: a matrix with a row per node (in node order,
# or with row names naming the nodes) and two columns, or a function that
# makes one from the network as an igraph graph (an igraph layout such as
# igraph::layout_with_fr).  Arcs run straight between the boxes' edges.
.hv_given_layout <- function(net, layout, cex = 1) {
  nodes <- .hv_node_names(net)
  n <- length(nodes)
  if (is.function(layout)) {
    if (!requireNamespace("igraph", quietly = TRUE))
      stop("'layout' as a function needs the igraph package", call. = FALSE)
    layout <- layout(.hv_as_igraph(net))
  }
  if (is.data.frame(layout))
    layout <- as.matrix(layout)
  if (!is.matrix(layout) || !is.numeric(layout) || ncol(layout) < 2L || nrow(layout) != n ||
      !all(is.finite(layout[, 1:2])))
    stop(sprintf("'layout' must be a numeric matrix of finite coordinates with a row per node (%d) and 2 columns, or an igraph layout function",
                 n), call. = FALSE)
  if (!is.null(rownames(layout)) && all(nodes %in% rownames(layout)))
    layout <- layout[nodes, , drop = FALSE]
  m <- graphics::strwidth("m", cex = cex)
  width <- graphics::strwidth(nodes, cex = cex) + 1.2 * m
  height <- graphics::strheight("Mg", cex = cex) * 1.9
  fit <- function(v, room) {
    r <- range(v)
    if (diff(r) == 0) rep(0.5, length(v)) else room + (v - r[1]) / diff(r) * (1 - 2 * room)
  }
  x <- fit(layout[, 1], min(0.45, max(width) / 2 + 0.02))
  y <- fit(layout[, 2], min(0.45, height / 2 + 0.02))
  edges <- .hv_edges(net)
  from <- match(edges$from, nodes)
  to <- match(edges$to, nodes)
  arcs <- lapply(seq_along(from), function(e) {
    a <- from[e]
    b <- to[e]
    dx <- x[b] - x[a]
    dy <- y[b] - y[a]
    exit <- function(v, s) {
      t <- min(abs(width[v] / 2 / dx), abs(height / 2 / dy), na.rm = TRUE)
      c(x[v], y[v]) + s * min(t, 0.5) * c(dx, dy)
    }
    rbind(exit(a, 1), exit(b, -1), deparse.level = 0)
  })
  arcs <- lapply(arcs, function(p) {
    colnames(p) <- c("x", "y")
    p
  })
  names(arcs) <- sprintf("%s -> %s", edges$from, edges$to)
  out <- data.frame(node = nodes, layer = .hv_layers(net@parents, n), x = x, y = y,
                    width = width, height = rep(height, n), stringsAsFactors = FALSE)
  structure(out, arcs = arcs, cex = cex)
}
