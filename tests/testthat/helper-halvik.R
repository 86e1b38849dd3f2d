# Shared helpers of the R tests.

# Calls a native routine by name, registered or exported.
hv_call <- function(name, ...) {
  .Call(getNativeSymbolInfo(name, PACKAGE = "halvik"), ...)
}

ppstack_depth <- function() hv_call("hv_test_ppstack_depth")

# Evaluates `expr` and checks that R's protection stack has the same depth
# afterwards, whether `expr` returned or raised an error.  Returns the value
# (or the condition) invisibly.
expect_balanced <- function(expr) {
  # The first call of a closure runs before the byte compiler has seen it
  # and uses more of the stack; measure only after a warm-up call.
  ppstack_depth()
  before <- ppstack_depth()
  value <- tryCatch(expr, error = function(e) e)
  # Measured here, not inside expect_identical's lazy arguments, whose
  # deeper evaluation holds protections of its own.
  after <- ppstack_depth()
  expect_identical(after, before)
  invisible(value)
}

# `code` evaluated with the options in the list `new`, which are restored
# afterwards.
with_options <- function(new, code) {
  old <- options(new)
  on.exit(options(old))
  force(code)
}
