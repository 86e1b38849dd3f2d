library(testthat)
library(halvik)

# testthat's check reporter prints its summary line twice, before and after
# the list of skips, warnings and failures; the progress reporter prints it
# once, at the end, after a line per test file.
test_check("halvik", reporter = ProgressReporter$new(show_praise = FALSE))
