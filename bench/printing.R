# What printing a search result costs.  Not part of the tests.  Run from
# the package root after installing:
#   Rscript bench/printing.R [rounds=3] [n=100000] [p=40] [iterations=30]
# A search result keeps every network's observed-data log-likelihood and
# BIC, computed once when it is made; print and summary read them.  The
# search runs with refine = FALSE: a fitted result takes its figures from
# the fits, and the pass measured here is the one the networks as found
# need (bench/fit.R measures the fits).  Prints,
# per round and as medians of interleaved rounds: the search's seconds
# (figures included), the seconds of the figures' pass alone (every network
# on the default threads and on one), of print() and summary(), and, once,
# of the per-network logLik() calls that printing used to make.
suppressMessages(library(halvik))
source("bench/common.R")

num <- function(name, default) as.numeric(arg(name, default))
rounds <- num("rounds", 3)
n <- num("n", 1e5)
p <- num("p", 40)
iterations <- num("iterations", 30)

x <- bench_data(n, p, 2L)
seconds <- function(expr) system.time(expr)[["elapsed"]]
threads <- hvThreads()
cat(sprintf("%g x %g, 2 categories, 2 parents, %g iterations, %d threads; load: %s\n",
            n, p, iterations, threads, trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))

tab <- NULL
res <- NULL
for (r in seq_len(rounds)) {
  search <- seconds(res <- hvSearch(x, 2L, maxParents = 2L, emIterations = iterations,
                                    progress = FALSE, refine = FALSE))
  nets <- unclass(res)
  attributes(nets) <- list(names = names(nets))
  figures <- seconds(halvik:::.hv_observed_logliks(nets, x, "Gaus"))
  old <- hvThreads(1)
  figures1 <- seconds(halvik:::.hv_observed_logliks(nets, x, "Gaus"))
  hvThreads(old)
  printing <- seconds(utils::capture.output(print(res)))
  summarising <- seconds(summary(res))
  tab <- rbind(tab, data.frame(round = r, networks = length(res), search = search,
                               figures = figures, figures_1thread = figures1,
                               print = printing, summary = summarising))
}
tab$figures_share <- tab$figures / tab$search
tab$print_share <- tab$print / tab$search
print(tab, row.names = FALSE, digits = 3)
cat("\nmedians:\n")
print(vapply(tab[-1], stats::median, numeric(1)), digits = 3)

# The per-network logLik() calls print and summary made before the figures
# were kept (one round: it is slow).
nets <- unclass(res)
before <- seconds(for (net in nets) logLik(net, x))
cat(sprintf("\nper-network logLik() of all %d networks (as printing did): %.2f s, %.2f times the median search\n",
            length(nets), before, before / stats::median(tab$search)))
cat(sprintf("load at the end: %s\n", trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))
