# The search that scores linear families against the structures the
# Gaussian stand-in proposes for them, on data with real slopes.  Not part
# of the tests.  Run from the package root after installing:
#   Rscript bench/linear_search.R
# Prints, per data set and count of categories, the lowest BIC among the
# fitted networks of hvSearch(mean = "linear") (refined, no climb) with
# the structures of each, and the seconds of each search.  The stand-in's
# proposals are the general path with the linear search switched off.
suppressMessages(library(halvik))
source("bench/common.R")
# The shared-category candidates (R/shares_search.R) are added alike
# after either proposals; they are left out, so that the table compares
# the proposals themselves.
options(halvik.sharedStructures = 0L)

ns <- asNamespace("halvik")
with_proposals <- function(kind, expr) {
  old <- get(".hv_linear_settings", ns)
  if (kind == "stand-in") {
    unlockBinding(".hv_linear_settings", ns)
    assign(".hv_linear_settings", function(...) NULL, envir = ns)
    on.exit({
      assign(".hv_linear_settings", old, envir = ns)
      lockBinding(".hv_linear_settings", ns)
    })
  }
  expr
}

# Rows from K hidden categories of one chain, each node's mean in its
# category linear in the node before it with a slope of its category.
slopes_data <- function(n, p, K, seed) {
  set.seed(seed)
  h <- sample.int(K, n, replace = TRUE)
  x <- matrix(0, n, p, dimnames = list(NULL, paste0("X", seq_len(p))))
  x[, 1] <- rnorm(n, 3 * (h - 1))
  for (v in 2:p) {
    slope <- runif(K, -1.2, 1.2)
    shift <- rnorm(K, 0, 2)
    x[, v] <- shift[h] + slope[h] * x[, v - 1] + rnorm(n)
  }
  x
}

# bench/peers.R's linear Gaussian network of 7 nodes and 7 arcs.
peers_network <- function(n) {
  arcs <- rbind(c(1, 3), c(2, 3), c(3, 4), c(3, 5), c(4, 6), c(5, 6), c(6, 7))
  set.seed(20270101)
  coefs <- runif(nrow(arcs), 0.6, 1.2) * sample(c(-1, 1), nrow(arcs), replace = TRUE)
  x <- matrix(0, n, 7, dimnames = list(NULL, paste0("V", 1:7)))
  for (v in 1:7) {
    into <- which(arcs[, 2] == v)
    x[, v] <- rnorm(n, sd = 1) +
      if (length(into)) x[, arcs[into, 1], drop = FALSE] %*% coefs[into] else 0
  }
  x
}

sets <- list(list(name = "2 categories, slopes, 6 x 2000", x = slopes_data(2000, 6, 2, 1), K = 2L),
             list(name = "3 categories, slopes, 6 x 3000", x = slopes_data(3000, 6, 3, 2), K = 3L),
             list(name = "peers.R 7-node network, 5000", x = peers_network(5000), K = 2:3))
load <- paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
rows <- list()
for (s in sets) for (K in s$K) {
  got <- lapply(c("stand-in", "linear search"), function(kind) {
    t <- system.time(res <- with_proposals(kind, suppressWarnings(hvSearch(
      s$x, numCategories = K, mean = "linear", progress = FALSE, climb = FALSE))))[["elapsed"]]
    fig <- attr(res, "figures")
    c(bic = min(fig$BIC, na.rm = TRUE), seconds = t)
  })
  rows[[length(rows) + 1L]] <- data.frame(
    data = s$name, categories = K, standin_BIC = got[[1]][["bic"]],
    linear_BIC = got[[2]][["bic"]], linear_minus_standin = got[[2]][["bic"]] - got[[1]][["bic"]],
    standin_s = got[[1]][["seconds"]], linear_s = got[[2]][["seconds"]])
}
cat("\nLowest BIC of the fitted networks of each count (load average at the start", load, "):\n")
print(do.call(rbind, rows), row.names = FALSE, digits = 7)
