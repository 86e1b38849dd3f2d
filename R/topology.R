# The layers of a directed graph given by its parent lists, the one walk
# behind every parents-first order of the package.

# Every node's layer under `parents` (a list of parent node numbers per
# node): 1 for a root, else one below its lowest-placed parent, so that
# order(layer) lists the nodes parents first, a layer at a time and by node
# number within one.  Kahn's walk, linear in nodes plus arcs.  Nodes on a
# cycle, and all below them, are NA; with `breakCycles` the walk instead
# places the first node left, when it is stuck, in a layer of its own below
# all placed so far, and goes on.
.hv_node_layers <- function(parents, breakCycles = FALSE) {
  n <- length(parents)
  parents <- lapply(parents, as.integer)
  children <- split(rep(seq_len(n), lengths(parents)), factor(unlist(parents), levels = seq_len(n)))
  waiting <- lengths(parents)
  layer <- rep(1L, n)
  queue <- integer(n)
  roots <- which(waiting == 0L)
  queue[seq_along(roots)] <- roots
  tail <- length(roots)
  head <- 1L
  deepest <- if (tail) 1L else 0L
  left <- 1L
  repeat {
    while (head <= tail) {
      v <- queue[head]
      head <- head + 1L
      for (child in children[[v]]) {
        if (waiting[child] <= 0L)
          next
        layer[child] <- max(layer[child], layer[v] + 1L)
        waiting[child] <- waiting[child] - 1L
        if (waiting[child] == 0L) {
          deepest <- max(deepest, layer[child])
          tail <- tail + 1L
          queue[tail] <- child
        }
      }
    }
    if (tail == n || !breakCycles)
      break
    while (waiting[left] <= 0L)
      left <- left + 1L
    deepest <- deepest + 1L
    layer[left] <- deepest
    waiting[left] <- 0L
    tail <- tail + 1L
    queue[tail] <- left
  }
  layer[waiting > 0L] <- NA_integer_
  layer
}
