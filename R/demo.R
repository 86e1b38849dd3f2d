# A short demonstration: a real search on the four iris measurements.

hvDemo <- function() {
  data <- datasets::iris[, 1:4]
  cat("halvik demonstration: Gaussian mixture network search on the four iris\n",
      "measurements (150 flowers), 3 hidden categories per variable,\n",
      "at most 2 parents per node, variables in column order.\n\n", sep = "")
  result <- hvSearch(data, numCategories = 3L, model = "gaussian", maxParents = 2L)
  print(result)
  invisible(result)
}
