# The order search with linear means on data drawn from a linear Gaussian
# network of 7 nodes and 7 arcs (5000 rows): the count it chooses, the
# skeleton's F1 against the true one, and its BIC beside the per-node lm()
# fit of the structure it found.  Run from the package root:
#   Rscript bench/linear_network.R [n=5000]
suppressPackageStartupMessages(library(halvik))
source("bench/common.R")
n <- as.integer(arg("n", "5000"))
set.seed(1)
arcs <- rbind(c(1, 2), c(1, 3), c(2, 4), c(3, 4), c(4, 5), c(5, 6), c(3, 7))
x <- matrix(0, n, 7, dimnames = list(NULL, paste0("X", 1:7)))
for (v in 1:7) {
  pa <- arcs[arcs[, 2] == v, 1]
  x[, v] <- rnorm(n) + if (length(pa)) x[, pa, drop = FALSE] %*% runif(length(pa), 0.5, 1.5) else 0
}
d <- as.data.frame(x)
t0 <- proc.time()[["elapsed"]]
res <- suppressWarnings(hvOrderSearch(d, mean = "linear", numCategories = 1:3))
secs <- proc.time()[["elapsed"]] - t0
best <- hvBest(res)
edge <- function(a, b) paste(pmin(a, b), pmax(a, b))
found <- unlist(Map(function(pa, v) if (length(pa)) edge(as.integer(pa), v), best@parents, 1:7))
truth <- edge(arcs[, 1], arcs[, 2])
tp <- length(intersect(found, truth))
f1 <- 2 * tp / (length(found) + length(truth))
ml <- vapply(1:7, function(v) {
  pa <- names(d)[as.integer(best@parents[[v]])]
  f <- lm(reformulate(if (length(pa)) pa else "1", names(d)[v]), d)
  r <- residuals(f)
  c(sum(dnorm(r, 0, sqrt(mean(r^2)), log = TRUE)), length(coef(f)) + 1)
}, numeric(2))
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
cat(sprintf("n = %d: %.0f s; chosen categories %s; skeleton F1 %.2f (%d of %d arcs found, %d true)\n",
            n, secs, paste(unique(lengths(best@categories)), collapse = ","), f1, tp,
            length(found), length(truth)))
cat(sprintf("BIC %.6f, per-node lm() of its structure %.6f\n",
            BIC(logLik(best, d)), -2 * sum(ml[1, ]) + sum(ml[2, ]) * log(n)))
