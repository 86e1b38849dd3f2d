# Routines the module exports by name rather than registers: their symbols
# are looked up once, when the package loads.
.hv_native <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  for (name in c("parentSetProb", "findParentPool", "marginalProb", "getProbSlot",
                 "jointProb", "prob_string", "prob_vector", "quickSort"))
    assign(name, getNativeSymbolInfo(name, PACKAGE = "halvik"), envir = .hv_native)
  assign("models", as.data.frame(.Call(hvModelFactsC), stringsAsFactors = FALSE),
         envir = .hv_native)
}
