# Times of the module's quickSort against R's sort() on inputs that make a
# first-value pivot quadratic (ordered, reversed, repeated values).
# Run: R_LIBS=<library> Rscript bench/quick_sort.R
library(halvik)

quick_sort <- function(x) .Call(getNativeSymbolInfo("quickSort", PACKAGE = "halvik"), x)

set.seed(1)
inputs <- function(n) list(
  ordered = as.numeric(seq_len(n)),
  reversed = rev(as.numeric(seq_len(n))),
  repeated = rep(c(2, 1), length.out = n),
  few_values = round(runif(n) * 10),
  organ_pipe = c(seq_len(n %/% 2), rev(seq_len(n - n %/% 2))) + 0.5,
  random = runif(n))

seconds <- function(expr) system.time(expr)[["elapsed"]]

rows <- list()
for (n in c(1e5, 1e6, 4e6)) {
  for (kind in names(x <- inputs(n))) {
    v <- x[[kind]]
    rows[[length(rows) + 1]] <- data.frame(
      n = n, input = kind, quickSort = seconds(s <- quick_sort(v)), sort = seconds(sort(v)),
      same = identical(s, sort(v)))
  }
}
print(do.call(rbind, rows), row.names = FALSE)
