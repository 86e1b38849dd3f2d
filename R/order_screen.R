# The screen of the order search: a score of orders that takes microseconds,
# used to choose which orders the full search is run on.
#
# One parentless fit gives every variable's posterior over its hidden
# categories.  Read as soft observations of the hidden states (a row's
# states independent given its values), they give every variable v and
# candidate parent set S the expected counts N[j, k] of parent configuration
# j with own category k, and the local score
#   s(v, S) = sum N[j, k] log(N[j, k] / N[j]) - (K_v - 1) prod(K_S) log(n) / 2,
# the BIC score (halved, sign turned) of v's table given S.  An order's
# screen score is the sum, over the variables, of their best local score
# among the sets of variables placed before them.
#
# What carries over between neighbouring orders: the local scores are
# computed once, for every variable and candidate set.  Moving the variable
# at position i to position j changes what stands before the variables at
# positions i..j only; every other variable keeps its best set and score,
# and only those positions are rescored (a move is scored as a run of swaps
# of neighbours, each rescoring the two variables it swaps).

# Largest parent set the screen scores, and the number of best single
# parents whose combinations it scores as larger sets.
.hv_screen_depth <- 3L
.hv_screen_width <- 12L

# The screen of the observations `x` (complete rows) for the search
# arguments `args`: per variable the candidate sets, sorted by decreasing
# local score, each set as columns of member numbers (p + 1 stands for no
# member, always before everything).
.hv_screen <- function(x, args, post = .hv_screen_posteriors(x, args)) {
  p <- ncol(x)
  n <- nrow(x)
  cats <- vapply(post, ncol, integer(1))
  depth <- min(if (is.null(args$maxParents)) 2L else args$maxParents, .hv_screen_depth, p - 1L)
  pool <- .hv_screen_pool(args$parentsPool, colnames(x))
  entropy <- function(counts) {
    rows <- rowSums(counts)
    keep <- counts > 0
    sum(counts[keep] * log((counts / rows)[keep]))
  }
  cols <- split(seq_len(sum(cats)), rep(seq_len(p), cats))
  all <- do.call(cbind, post)
  # expected counts of every set with every variable's categories
  joint <- function(set) {
    q <- matrix(1, n, 1L)
    for (u in set)
      q <- q[, rep(seq_len(ncol(q)), each = cats[u]), drop = FALSE] *
        post[[u]][, rep(seq_len(cats[u]), times = ncol(q)), drop = FALSE]
    crossprod(q, all)
  }
  local <- function(v, set, counts)
    entropy(counts[, cols[[v]], drop = FALSE]) - (cats[v] - 1) * prod(cats[set]) * log(n) / 2
  sets <- lapply(seq_len(p), function(v) list(integer(0)))
  score <- lapply(seq_len(p), function(v) local(v, integer(0), joint(integer(0))))
  if (depth >= 1L) {
    singles <- lapply(seq_len(p), function(u) joint(u))
    for (v in seq_len(p))
      for (u in pool[[v]]) {
        sets[[v]][[length(sets[[v]]) + 1L]] <- u
        score[[v]] <- c(score[[v]], local(v, u, singles[[u]]))
      }
  }
  if (depth >= 2L) {
    # larger sets from each variable's best single parents
    wanted <- list()
    for (v in seq_len(p)) {
      single <- score[[v]][-1]
      best <- pool[[v]][order(-single)][seq_len(min(length(single), .hv_screen_width))]
      for (size in 2:depth)
        if (length(best) >= size)
          for (set in utils::combn(sort(best), size, simplify = FALSE))
            wanted[[paste(set, collapse = ",")]] <- c(wanted[[paste(set, collapse = ",")]], v)
    }
    for (key in names(wanted)) {
      set <- as.integer(strsplit(key, ",", fixed = TRUE)[[1]])
      counts <- joint(set)
      for (v in wanted[[key]]) {
        sets[[v]][[length(sets[[v]]) + 1L]] <- set
        score[[v]] <- c(score[[v]], local(v, set, counts))
      }
    }
  }
  width <- max(1L, depth)
  nodes <- lapply(seq_len(p), function(v) {
    o <- order(-score[[v]], seq_along(score[[v]]))
    members <- vapply(sets[[v]][o], function(s) c(s, rep(p + 1L, width - length(s)))[seq_len(width)],
                      integer(width))
    list(score = score[[v]][o], sets = sets[[v]][o],
         members = lapply(seq_len(width), function(k) matrix(members, nrow = width)[k, ]))
  })
  list(p = p, nodes = nodes, cats = cats)
}

# Posteriors of every variable's hidden categories under the parentless
# network the search finds for `x`.  Its warnings are left out: the full
# searches give the user theirs.
.hv_screen_posteriors <- function(x, args) {
  fit <- args[intersect(names(args), c("numCategories", "model", "emIterations", "stopDelta",
                                       "stopDeltaAfter", "categories"))]
  nets <- suppressWarnings(do.call(hvSearch, c(list(x, maxParents = 0L, progress = FALSE), fit)))
  if (!length(nets))
    stop("the parentless search found no network to start the order search from", call. = FALSE)
  post <- hvPosterior(nets[[length(nets)]], x)
  unname(post[colnames(x)])
}

# Candidate parents of every variable: the parents pool (column names or
# numbers; all other variables when absent).
.hv_screen_pool <- function(pool, vars) {
  p <- length(vars)
  out <- .hv_pool(pool, vars, "parentsPool", unlisted = seq_len(p))
  if (is.null(out))
    out <- rep(list(seq_len(p)), p)
  lapply(seq_len(p), function(v) setdiff(as.integer(out[[v]]), v))
}

# Row of variable v's best set among those placed before it, `pos` giving
# every variable's position (and position 0 for the no-member p + 1).
.hv_screen_pick <- function(node, pos, at) {
  m <- node$members
  before <- pos[m[[1]]] < at
  for (k in seq_along(m)[-1])
    before <- before & pos[m[[k]]] < at
  which.max(before)
}

# Score and chosen set row of every variable under the order `ord`.
.hv_screen_order <- function(scr, ord) {
  pos <- c(order(ord), 0L)
  rows <- vapply(seq_len(scr$p), function(v) .hv_screen_pick(scr$nodes[[v]], pos, pos[v]),
                 integer(1))
  score <- vapply(seq_len(scr$p), function(v) scr$nodes[[v]]$score[rows[v]], numeric(1))
  list(total = sum(score), score = score, rows = rows)
}

# The equivalence class of the structure the screen picks under `ord`, as
# a key: its skeleton and its v-structures (two parents of a variable that
# are not adjacent), which together fix the class.  Structures of one class
# have the same screen score, and their full searches differ by EM noise
# only, so one of them is enough.
.hv_screen_key <- function(scr, ord) {
  rows <- .hv_screen_order(scr, ord)$rows
  parents <- lapply(seq_len(scr$p), function(v) scr$nodes[[v]]$sets[[rows[v]]])
  edges <- unlist(lapply(seq_len(scr$p), function(v)
    if (length(parents[[v]])) paste0(pmin(parents[[v]], v), "-", pmax(parents[[v]], v))))
  vee <- unlist(lapply(seq_len(scr$p), function(v) {
    pa <- sort(parents[[v]])
    if (length(pa) < 2L)
      return(NULL)
    pairs <- utils::combn(pa, 2L)
    open <- !(paste0(pairs[1, ], "-", pairs[2, ]) %in% edges)
    paste0(pairs[1, open], ">", v, "<", pairs[2, open])
  }))
  paste(c(sort(edges), "|", sort(vee)), collapse = " ")
}

# Screen score of every order one move away from `ord` (the variable at i
# moved to j), as a p x p matrix of the change in total score (NA on the
# diagonal).  A move right is a run of swaps with the right neighbour, a
# move left a run with the left one; each swap rescores the two variables.
.hv_screen_moves <- function(scr, ord, now) {
  p <- scr$p
  gain <- matrix(NA_real_, p, p)
  for (i in seq_len(p)) {
    for (dir in c(1L, -1L)) {
      cur <- ord
      pos <- c(order(ord), 0L)
      score <- now$score
      delta <- 0
      t <- i
      while (t + dir >= 1L && t + dir <= p) {
        v <- cur[t]
        u <- cur[t + dir]
        cur[t] <- u
        cur[t + dir] <- v
        pos[v] <- t + dir
        pos[u] <- t
        sv <- scr$nodes[[v]]$score[.hv_screen_pick(scr$nodes[[v]], pos, pos[v])]
        su <- scr$nodes[[u]]$score[.hv_screen_pick(scr$nodes[[u]], pos, pos[u])]
        delta <- delta + sv - score[v] + su - score[u]
        score[v] <- sv
        score[u] <- su
        t <- t + dir
        gain[i, t] <- delta
      }
    }
  }
  gain
}

# `ord` with its variable at position i moved to position j.
.hv_move <- function(ord, i, j) append(ord[-i], ord[i], after = j - 1L)

# Climbs from `ord` by the best move while one raises the screen score by
# more than `tol`.
.hv_screen_climb <- function(scr, ord, tol = 1e-8) {
  now <- .hv_screen_order(scr, ord)
  repeat {
    gain <- .hv_screen_moves(scr, ord, now)
    if (!any(gain > tol, na.rm = TRUE))
      break
    best <- which(gain == max(gain, na.rm = TRUE), arr.ind = TRUE)
    best <- best[order(best[, 1], best[, 2]), , drop = FALSE][1, ]
    ord <- .hv_move(ord, best[1], best[2])
    now <- .hv_screen_order(scr, ord)
  }
  list(order = ord, total = now$total)
}

# An order built from the data: variables placed one by one, each time the
# one whose best set among those placed gains most over no parents (the
# fewest candidates first on ties).
.hv_screen_greedy <- function(scr) {
  p <- scr$p
  placed <- integer(0)
  pos <- c(rep(p + 1L, p), 0L)
  while (length(placed) < p) {
    rest <- setdiff(seq_len(p), placed)
    gain <- vapply(rest, function(v) {
      node <- scr$nodes[[v]]
      node$score[.hv_screen_pick(node, pos, p + 1L)] - node$score[match(TRUE, lengths(node$sets) == 0L)]
    }, numeric(1))
    v <- rest[which.max(gain)]
    placed <- c(placed, v)
    pos[v] <- length(placed)
  }
  placed
}

# Local optima of the screen: climbs from `firsts` (orders), each followed
# by perturbations of the best order found (a few random moves, then a
# climb) until `kicks` in a row find nothing better.  Random draws come from
# the generator as it stands.  The optima, best first, distinct by the
# structure they pick: list of order, total and key.
.hv_screen_search <- function(scr, firsts, kicks) {
  found <- list()
  keep <- function(res) {
    key <- .hv_screen_key(scr, res$order)
    old <- found[[key]]
    if (is.null(old) || res$total > old$total + 1e-8)
      found[[key]] <<- c(res, list(key = key))
  }
  p <- scr$p
  for (ord in firsts) {
    best <- .hv_screen_climb(scr, ord)
    keep(best)
    idle <- 0L
    while (idle < kicks && p > 2L) {
      kicked <- best$order
      for (m in seq_len(max(2L, p %/% 4L))) {
        ij <- sample.int(p, 2L)
        kicked <- .hv_move(kicked, ij[1], ij[2])
      }
      res <- .hv_screen_climb(scr, kicked)
      keep(res)
      if (res$total > best$total + 1e-8) {
        best <- res
        idle <- 0L
      } else {
        idle <- idle + 1L
      }
    }
  }
  found <- unname(found)
  found[order(-vapply(found, `[[`, numeric(1), "total"))]
}
