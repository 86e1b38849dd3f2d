# What the passes over a samples matrix (the module's layout: one row per
# node, one column per observation) need to know of where its values are,
# read once: which observations have a value (`seen`) and which have all
# of them (`complete`), which nodes have one (`nodes`), and whether some
# value is infinite or negative.  The pass takes one row at a time, so it
# holds a few vectors of one row, never a matrix the size of the samples
# (is.na() of the whole matrix would be half its size again, each time).
# .hv_module_samples() keeps the facts with the matrix it makes, read in
# the same pass (attribute "facts"); a subset of it drops them and is read
# again here.
.hv_sample_facts <- function(samples) {
  facts <- attr(samples, "facts")
  if (!is.null(facts))
    return(facts)
  n <- ncol(samples)
  seen <- logical(n)
  complete <- rep(TRUE, n)
  nodes <- logical(nrow(samples))
  infinite <- negative <- FALSE
  for (v in seq_len(nrow(samples))) {
    value <- samples[v, ]
    there <- !is.na(value)
    seen <- seen | there
    complete <- complete & there
    nodes[v] <- any(there)
    infinite <- infinite || any(is.infinite(value))
    negative <- negative || any(value < 0, na.rm = TRUE)
  }
  list(seen = seen, complete = complete, nodes = nodes, infinite = infinite, negative = negative)
}
