# Writes the header dependencies of src/Makevars: every object depends on
# the headers its source includes, directly or through other headers, so
# that `R CMD INSTALL .` after a header edit recompiles what includes it.
# The list is explicit (plain `target: prerequisites` lines) because make
# programs other than GNU make know neither generated dependency files nor
# $(wildcard).  With --check it only tells whether the list is current.
#   Rscript .ci/header-deps.R          rewrite the list in src/Makevars
#   Rscript .ci/header-deps.R --check  fail when the list is stale
args <- commandArgs(TRUE)
root <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..")
src <- normalizePath(file.path(root, "src"))
makevars <- file.path(src, "Makevars")
begin <- "# BEGIN header dependencies (written by .ci/header-deps.R; do not edit)"
end <- "# END header dependencies"

# The quoted includes of a file, as paths relative to src/ (sources include
# from src/, see PKG_CPPFLAGS).
includes <- function(file) {
  lines <- readLines(file.path(src, file), warn = FALSE)
  m <- regmatches(lines, regexec('^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"', lines))
  found <- vapply(Filter(length, m), `[`, "", 2L)
  missing <- found[!file.exists(file.path(src, found))]
  if (length(missing))
    stop(file, " includes ", paste(missing, collapse = ", "), ", which src/ does not hold",
         call. = FALSE)
  found
}

# Every header `file` reaches, each once, sorted.
closure <- function(file) {
  seen <- character(0)
  todo <- includes(file)
  while (length(todo)) {
    h <- todo[1L]
    todo <- todo[-1L]
    if (!(h %in% seen)) {
      seen <- c(seen, h)
      todo <- c(todo, includes(h))
    }
  }
  sort(seen, method = "radix")
}

# One rule per object, wrapped below 100 columns.
rule <- function(source) {
  target <- paste0(sub("\\.cpp$", "", source), ".o:")
  words <- c(target, closure(source))
  lines <- character(0)
  line <- words[1L]
  for (w in words[-1L]) {
    if (nchar(line) + 1L + nchar(w) > 96L) {
      lines <- c(lines, paste0(line, " \\"))
      line <- paste0("  ", w)
    } else {
      line <- paste(line, w)
    }
  }
  c(lines, line)
}

sources <- sort(list.files(src, pattern = "\\.cpp$", recursive = TRUE), method = "radix")
# The rules below would make the first object make's default target.
block <- c(begin, "all: $(SHLIB)", unlist(lapply(sources, rule)), end)

current <- readLines(makevars)
at <- match(c(begin, end), current)
if (anyNA(at)) {
  kept <- current
  old <- character(0)
} else {
  kept <- current[-(at[1]:at[2])]
  old <- current[at[1]:at[2]]
}
if ("--check" %in% args) {
  if (!identical(old, block)) {
    message("src/Makevars: the header dependencies are stale; run Rscript .ci/header-deps.R")
    quit(status = 1)
  }
  cat("header dependencies current\n")
} else {
  # The list goes at the end, after a blank line.
  while (length(kept) && kept[length(kept)] == "")
    kept <- kept[-length(kept)]
  writeLines(c(kept, "", block), makevars)
}
