# The climb's cheap rank of moves (R/climb.R) for networks of the module's
# models: every move scored from the current fit's posteriors, without
# fitting any moved network.
#
# A move changes the tables of one or two nodes; the densities given the
# categories stay.  Under the current fit's posteriors, the expected
# complete-data log-likelihood of a table with parents S' is
#   sum over (s, k) of N(s, k) log(N(s, k) / N(s)),
# N the expected counts of the family's categories, at its
# maximum-likelihood table.  What a move adds to that sum over the
# families it changes is a lower bound on what one EM step of the moved
# network gains (EM's own inequality), so it ranks the moves; the few it
# ranks best go on to the brief fits and the full ones.
#
# The expected counts of a family {v} + S' come from one exact pass of
# the current network given its evidence (each node's log-density of its
# value in each category), with the family's members made parents of its
# last member z in a topological order (none of them descends from z, so
# no cycle): the added parents carry z's table unchanged over their
# categories, the distribution stays the current one, and z's family
# counts hold the family's joint counts.  One pass serves one family per
# node z at a time, so the passes are as many as the most families that
# end at one node (about p for a node late in the order), whatever the
# count of moves.  The evidence is on the ranking rows (.hv_rank_rows)
# and the gains scaled to every observation, as the brief fits are.

# The rank of the moves to `structures` from the fitted model `current`
# (R/climb.R) on `samples` (the module's layout) of model `word`: per
# structure the log-likelihood it promises (`loglik`: the current one
# plus the gain of its tables, on the scale of `n` observations), its
# complexity, the count of nodes whose parents it changes (`nodes`), and
# for a swap what its new parent brings beside every parent the node has
# now (`added`, on the same scale; NA for other moves): under the current
# posteriors a node's categories still follow the parent a swap takes
# out, so the swap's own gain shows only after a fit.  A reversal is not
# ranked so: the child it turns into a parent follows the node's
# categories under the current posteriors, which flatters every one.
.hv_rank_moves <- function(current, structures, samples, word, n) {
  net <- current$model
  pa <- lapply(current$parents, as.integer)
  cats <- lengths(net@categories)
  p <- length(pa)
  evidence <- .hv_module_evidence(net, samples, word)
  set_key <- function(s) paste(sort(s), collapse = ".")
  now <- vapply(pa, set_key, "")
  changed <- lapply(structures, function(s) which(vapply(s, set_key, "") != now))
  grown <- function(s, v) union(pa[[v]], s[[v]])
  # every family wanted: the current ones, then per move its changed
  # nodes' new families and those grown by them (first the p current)
  fams <- c(lapply(seq_len(p), function(v) list(child = v, parents = pa[[v]])),
            unlist(lapply(seq_along(structures), function(k) {
              s <- structures[[k]]
              c(lapply(changed[[k]], function(v) list(child = v, parents = as.integer(s[[v]]))),
                lapply(changed[[k]], function(v) list(child = v, parents = grown(s, v))))
            }), recursive = FALSE))
  keys <- vapply(fams, function(f) paste(f$child, set_key(f$parents), sep = "|"), "")
  first <- !duplicated(keys)
  terms <- .hv_family_terms(fams[first], net, pa, cats, evidence)
  term <- terms[match(keys, keys[first])]
  # where each move's families start among them
  start <- p + c(0L, cumsum(2L * lengths(changed)))
  scale <- n / ncol(samples)
  old <- term[seq_len(p)]
  rows <- function(s) prod(cats[as.integer(s)])
  lapply(seq_along(structures), function(k) {
    s <- structures[[k]]
    vs <- changed[[k]]
    own <- term[start[k] + seq_along(vs)]
    more <- term[start[k] + length(vs) + seq_along(vs)]
    gain <- function(values) sum(values - old[vs])
    extra <- sum(vapply(vs, function(v) (rows(s[[v]]) - rows(pa[[v]])) * (cats[v] - 1),
                        numeric(1)))
    # a swap: one node's parents, one out and one in
    swap <- length(vs) == 1L && length(setdiff(pa[[vs]], s[[vs]])) > 0L &&
      length(setdiff(s[[vs]], pa[[vs]])) > 0L
    list(loglik = current$loglik + gain(own) * scale,
         added = if (swap) current$loglik + gain(more) * scale else NA_real_,
         complexity = current$complexity + extra, nodes = length(vs))
  })
}

# Per family of `wanted` (a list of child and parents) its expected
# complete-data log-likelihood at its maximum-likelihood table under the
# network `net` (parents `pa`) given `evidence`, as the header says.
# Families that need the same parents added at the same node share them.
.hv_family_terms <- function(wanted, net, pa, cats, evidence) {
  topo <- .hv_topological_rank(pa)
  members <- lapply(wanted, function(w) c(w$child, w$parents))
  z <- vapply(members, function(m) m[which.max(topo[m])], integer(1))
  extra <- Map(function(m, zz) sort(setdiff(m, c(zz, pa[[zz]]))), members, z)
  # the k-th pass adds at each node the k-th set of parents it needs;
  # families that need none are read from the first pass
  grow <- paste(z, vapply(extra, paste, "", collapse = "."))
  needs <- lengths(extra) > 0L
  pass <- rep(1L, length(wanted))
  for (zz in unique(z[needs])) {
    at <- which(needs & z == zz)
    pass[at] <- match(grow[at], unique(grow[at]))
  }
  out <- rep(NA_real_, length(wanted))
  # one pass for the families `mine`; a pass whose tree is above the
  # exact-inference budget goes a family at a time, and a family above it
  # alone has no figure (NA: its move is not ranked)
  base <- .hv_categorical_part(net)
  read <- function(mine) {
    parents <- pa
    moved <- base
    # families of one pass that end at one node add the same parents
    grows <- mine[needs[mine]]
    for (i in grows[!duplicated(z[grows])]) {
      parents[[z[i]]] <- c(pa[[z[i]]], extra[[i]])
      moved <- .hv_grow_parents(moved, z[i], extra[[i]], cats)
    }
    if (.hv_exact_plans(list(moved), "Gaus")$over) {
      if (length(grows) > 1L)
        for (i in grows)
          read(i)
      # the families that need no parent added, on the network as it is
      if (length(grows) && !all(needs[mine]))
        read(mine[!needs[mine]])
      return(invisible())
    }
    counts <- .Call(hvEvidenceC, moved, evidence, FALSE, TRUE)$families
    for (i in mine) {
      zz <- z[i]
      table <- array(counts[[zz]], dim = c(cats[zz], rev(cats[parents[[zz]]])))
      joint <- apply(table, match(members[[i]], c(zz, rev(parents[[zz]]))), sum)
      out[i] <<- .hv_family_entropy(joint)
    }
  }
  for (k in seq_len(max(pass)))
    read(which(pass == k))
  out
}

# The categorical network `net` (categories `cats`) with the parents
# `extra` added after node z's own: its table's rows repeat over their
# categories (the added parents come last, so vary fastest), which leaves
# the distribution as it was.
.hv_grow_parents <- function(net, z, extra, cats) {
  now <- as.integer(net@parents[[z]])
  rows <- matrix(unlist(net@probabilities[[z]]), ncol = cats[z], byrow = TRUE)
  grown <- rows[rep(seq_len(nrow(rows)), each = prod(cats[extra])), , drop = FALSE]
  net@parents[[z]] <- c(now, as.integer(extra))
  net@probabilities[[z]] <- .hv_nest_table(as.vector(t(grown)), cats[c(now, extra)], cats[z])
  net@maxParents <- max(net@maxParents, length(now) + length(extra))
  net
}

# sum N log(N / N(parents)) of a joint count array whose first dimension
# is the child.
.hv_family_entropy <- function(joint) {
  joint <- as.array(joint)
  both <- sum(joint[joint > 0] * log(joint[joint > 0]))
  if (length(dim(joint)) < 2L)
    return(both - sum(joint) * log(sum(joint)))
  margin <- apply(joint, seq_along(dim(joint))[-1L], sum)
  both - sum(margin[margin > 0] * log(margin[margin > 0]))
}

# Each node's place in a parents-first order of the parents `pa`.
.hv_topological_rank <- function(pa) {
  rank <- integer(length(pa))
  rank[order(.hv_node_layers(pa))] <- seq_along(pa)
  rank
}

# Every node's log-density of its values in `samples` (the module's
# layout: a row per node, NA for a missing value, which adds 0) in each
# of its categories under `net` of model `word`: one matrix per node, a
# row per observation.
.hv_module_evidence <- function(net, samples, word) {
  column <- switch(word, Gaus = , Vgaus = "gaussian", Pois = "poisson", Exp = "exponential")
  lapply(seq_along(net@categories), function(v) {
    var <- if (word == "Vgaus") unlist(net@variances[[v]]) else net@sigmas[v]
    .hv_column_logdens(samples[v, ], column, list(mean = unlist(net@betas[[v]]), variance = var))
  })
}
