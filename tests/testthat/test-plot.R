# The drawing of a network: every arc can be seen, none passes behind a box
# other than its own two ends, labels fit their boxes; given layouts.

# Whether the segment p -> q meets the open rectangle (Liang-Barsky
# clipping): the part of the segment inside all four half-planes is not
# empty.
segment_meets_box <- function(p, q, left, right, bottom, top) {
  d <- q - p
  lo <- 0
  hi <- 1
  for (side in list(c(-d[1], p[1] - left), c(d[1], right - p[1]),
                    c(-d[2], p[2] - bottom), c(d[2], top - p[2]))) {
    if (side[1] == 0) {
      if (side[2] <= 0) return(FALSE)
    } else {
      t <- side[2] / side[1]
      if (side[1] < 0) lo <- max(lo, t) else hi <- min(hi, t)
    }
  }
  lo < hi
}

# Every arc's path: starts on its parent's box, ends on its child's, and
# meets no other box; no two boxes overlap; labels fit.
expect_arcs_visible <- function(net, layout) {
  eps <- 1e-9
  arcs <- attr(layout, "arcs")
  nodes <- layout$node
  left <- layout$x - layout$width / 2
  right <- layout$x + layout$width / 2
  bottom <- layout$y - layout$height / 2
  top <- layout$y + layout$height / 2
  ends <- strsplit(names(arcs), " -> ", fixed = TRUE)
  expect_identical(length(arcs), sum(lengths(net@parents)))
  for (k in seq_along(arcs)) {
    path <- arcs[[k]]
    own <- match(ends[[k]], nodes)
    on_edge <- function(pt, v) abs(pt[2] - bottom[v]) < eps || abs(pt[2] - top[v]) < eps
    expect_true(on_edge(path[1, ], own[1]) && on_edge(path[nrow(path), ], own[2]),
                info = names(arcs)[k])
    for (s in seq_len(nrow(path) - 1L)) {
      for (v in setdiff(seq_along(nodes), own)) {
        if (segment_meets_box(path[s, ], path[s + 1L, ], left[v] + eps, right[v] - eps,
                              bottom[v] + eps, top[v] - eps))
          fail(sprintf("arc %s passes behind %s", names(arcs)[k], nodes[v]))
      }
    }
  }
  for (a in seq_along(nodes)) for (b in seq_along(nodes)) if (a < b) {
    apart <- right[a] <= left[b] || right[b] <= left[a] || top[a] <= bottom[b] ||
      top[b] <= bottom[a]
    expect_true(apart, info = paste(nodes[a], nodes[b]))
  }
  expect_true(all(graphics::strwidth(nodes, cex = attr(layout, "cex")) < layout$width))
  expect_true(all(left >= 0 & right <= 1 & bottom >= 0 & top <= 1))
  succeed()
}

# A chain-like network: node i has parents i - 1, i - 2 and i - 3, so that
# every node is on a layer of its own and 19 of the 30 arcs skip layers.
chain_like <- function(p = 12L) {
  parents <- lapply(seq_len(p), function(i) if (i > 1L) seq(max(1L, i - 3L), i - 1L))
  new("hvNetwork", numnodes = p, nodes = sprintf("gene%02d", seq_len(p)), parents = parents,
      categories = rep(list(c("C1", "C2")), p), complexity = 100L)
}

test_that("every arc can be seen on a chain-like network, random DAGs and iris's networks", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  chain <- chain_like()
  expect_identical(sum(lengths(chain@parents)), 30L)
  random <- lapply(1:4, function(seed) {
    set.seed(seed)
    p <- 10L
    parents <- lapply(seq_len(p), function(i)
      if (i > 1L) sort(unique(sample(i - 1L, min(i - 1L, 3L), replace = TRUE))))
    new("hvNetwork", numnodes = p, nodes = paste0("Variable", seq_len(p)), parents = parents,
        categories = rep(list(c("C1", "C2")), p), complexity = 1L)
  })
  # a search on iris with counts of categories up to 3, every network of it
  set.seed(1)
  searched <- suppressWarnings(hvSearch(datasets::iris[, 1:4], numCategories = 2:3,
                                        maxParents = 3L, emIterations = 5L))
  for (net in c(list(chain), random, unclass(searched))) {
    layout <- plot(net)
    expect_layered(net, layout)
    expect_arcs_visible(net, layout)
  }
  # also on a small device
  grDevices::pdf(NULL, width = 4, height = 3)
  expect_arcs_visible(chain, plot(chain))
  grDevices::dev.off()
})

test_that("a network is drawn at coordinates given or from an igraph layout", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  net <- hv_net3()
  at <- rbind(c(0, 0), c(10, 5), c(5, 10))
  layout <- plot(net, layout = at)
  expect_identical(rank(layout$x), rank(at[, 1]))
  expect_identical(rank(layout$y), rank(at[, 2]))
  # rows named by the nodes are matched by name
  named <- at[3:1, ]
  rownames(named) <- net@nodes[3:1]
  expect_identical(plot(net, layout = named)$x, layout$x)
  expect_identical(names(attr(layout, "arcs")), c("V1 -> V2", "V1 -> V3", "V2 -> V3"))
  expect_error(plot(net, layout = at[1:2, ]), "'layout' must be a numeric matrix")
  expect_error(plot(net, layout = "circle"), "'layout' must be a numeric matrix")
  skip_if_not_installed("igraph")
  circle <- plot(net, layout = igraph::layout_in_circle)
  expect_identical(rank(circle$x), rank(igraph::layout_in_circle(igraph::as.igraph(net))[, 1]))
})

# The calls a plot makes to the graphics functions `names`, with their
# arguments evaluated, while `expr` runs.
graphics_calls <- function(expr, names) {
  seen <- new.env()
  seen$calls <- list()
  for (f in names) {
    # x and y (the generic lines takes y in its dots, legend by name), or
    # a title's text and size
    got <- switch(f, lines = quote(list(x = x, y = list(...)[[1L]])),
                  legend = quote(list(x = x, y = y)),
                  title = quote(list(main = main, cex.main = list(...)$cex.main)))
    tracer <- bquote(assign("calls", c(get("calls", envir = .(seen)),
                                       list(c(list(.f = .(f)), .(got)))),
                            envir = .(seen)))
    suppressMessages(trace(f, tracer = tracer, where = asNamespace("graphics"), print = FALSE))
  }
  on.exit(for (f in names) suppressMessages(untrace(f, where = asNamespace("graphics"))))
  value <- expr
  list(value = value, calls = seen$calls)
}

test_that("a result of several counts plots BIC against complexity, one line per count", {
  set.seed(4)
  fit <- suppressWarnings(hvSearch(datasets::faithful, numCategories = 1:3, emIterations = 8L))
  bic <- vapply(fit, function(net) BIC(logLik(net, datasets::faithful)), numeric(1))
  counts <- vapply(fit, function(net) length(net@categories[[1]]), integer(1))
  complexity <- vapply(fit, function(net) as.numeric(net@complexity), numeric(1))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- graphics_calls(plot(fit), c("lines", "legend"))
  lines <- Filter(function(call) call$.f == "lines", drawn$calls)
  expect_length(lines, 3L)
  for (k in 1:3) {
    expect_equal(lines[[k]]$x, complexity[counts == k], info = k)
    expect_equal(lines[[k]]$y, bic[counts == k], tolerance = 1e-10, info = k)
  }
  # the y-range is the data's (and R's 4% on either side), the legend
  # right of the plot region
  usr <- graphics::par("usr")
  expect_equal(usr[3:4], range(bic) + c(-1, 1) * 0.04 * diff(range(bic)), tolerance = 1e-10)
  legend <- Filter(function(call) call$.f == "legend", drawn$calls)
  expect_length(legend, 1L)
  expect_gt(legend[[1]]$x, usr[2])
  # the criteria of the chosen count, their legend outside as well
  drawn <- graphics_calls(plot(fit, "criteria"), "legend")
  chosen <- counts == counts[which.min(bic)]
  expect_identical(nrow(drawn$value), sum(chosen))
  expect_gt(drawn$calls[[1]]$x, graphics::par("usr")[2])
})

test_that("a long title is made smaller to fit a small device", {
  set.seed(4)
  fit <- suppressWarnings(hvSearch(datasets::faithful, numCategories = 1:2,
                                   variance = "category", emIterations = 8L))
  grDevices::pdf(NULL, width = 4, height = 3)
  on.exit(grDevices::dev.off())
  for (draw in list(function() plot(fit), function() plot(fit, "criteria"),
                    function() plot(hvBest(fit)))) {
    titles <- Filter(function(call) !is.null(call$main), graphics_calls(draw(), "title")$calls)
    expect_length(titles, 1L)
    main <- titles[[1]]$main
    expect_match(main, "variance per category")
    wide <- graphics::strwidth(main, units = "inches", cex = titles[[1]]$cex.main, font = 2)
    expect_lt(wide, graphics::par("fin")[1])
    expect_lt(titles[[1]]$cex.main, graphics::par("cex.main"))
  }
  # a size given is kept
  given <- graphics_calls(plot(fit, cex.main = 0.5), "title")$calls
  expect_identical(Filter(function(call) !is.null(call$main), given)[[1]]$cex.main, 0.5)
})
