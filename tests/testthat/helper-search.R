# Shared pieces of the search tests.

netcounter <- function() hv_call("hv_test_netcounter")

# Calls hvSearchOrderC with valid defaults for a samples matrix (one row per
# node); named arguments replace the defaults (NULL included).
search_call <- function(samples, ...) {
  over <- list(...)
  n <- if (is.matrix(samples)) nrow(samples) else 2L
  args <- list(Samples = samples, Perturbations = NULL, NodeCategories = rep(2L, n),
               MaxParents = 1L, MaxComplexity = 1000L, rOrder = seq_len(n),
               ParentsPool = NULL, FixedParentsPool = NULL, EmIterations = 3L,
               StopDelta = 0, StopDeltaAfter = 2L, SelectMode = 2L, rModel = "Gaus",
               Echo = FALSE)
  stopifnot(all(names(over) %in% names(args)))
  args[names(over)] <- over
  do.call(hv_call, c(list("hvSearchOrderC"), unname(args)), quote = TRUE)
}

# Plain EM for one variable's mixture of K components from the search's
# starting point (means evenly inside the range, variance (range / 2K)^2,
# for model "Vgaus" the start of every category's own variance, equal
# proportions; `span` is the range the start is taken from), or from
# the means `beta` and variance `sigma` when given.  Returns the means, variance, proportions and the
# expected complete-data log-likelihood of the last step, as the search
# scores a parentless node: categorical part sum(s log s) - S log S of the
# posterior counts s, plus the continuous part at the new estimates.
plain_em <- function(x, K, steps, model = "Gaus", span = range(x), beta = NULL,
                     sigma = NULL) {
  n <- length(x)
  r <- span[2] - span[1]
  if (is.null(beta))
    beta <- span[1] + seq_len(K) * r / (K + 1)
  sig <- if (is.null(sigma)) (r / (2 * K))^2 else sigma
  if (model == "Vgaus")
    sig <- rep(sig, length.out = K)
  p <- rep(1 / K, K)
  for (s in seq_len(steps)) {
    logw <- switch(model,
      Gaus = -outer(x, beta, "-")^2 / (2 * sig),
      Vgaus = -outer(x, beta, "-")^2 / rep(2 * sig, each = n) - rep(0.5 * log(sig), each = n),
      Pois = outer(x, log(beta)) - rep(beta, each = n),
      Exp = -outer(x, 1 / beta) - rep(log(beta), each = n))
    w <- exp(logw - apply(logw, 1, max)) * rep(p, each = n)
    q <- w / rowSums(w)
    cnt <- colSums(q)
    S <- sum(cnt)
    lcat <- sum(cnt[cnt > 0] * log(cnt[cnt > 0])) - S * log(S)
    beta <- colSums(q * x) / cnt
    cont <- switch(model,
      Gaus = {
        sig <- sum(q * outer(x, beta, "-")^2) / n
        -0.5 * n * (log(2 * pi * sig) + 1)
      },
      Vgaus = {
        sig <- colSums(q * outer(x, beta, "-")^2) / cnt
        sum(-0.5 * cnt * (log(2 * pi * sig) + 1))
      },
      Pois = sum(q * (outer(x, log(beta)) - rep(beta, each = n))),
      Exp = -sum(q * (outer(x, 1 / beta) + rep(log(beta), each = n))))
    p <- cnt / S
  }
  list(beta = beta, sigma = sig, prob = p, loglik = lcat + cont)
}

# Two Gaussian variables with 2 hidden categories each, b's category
# following a's in 90% of the samples.
two_node_data <- function(n = 2000L, seed = 11L) {
  set.seed(seed)
  ca <- sample(0:1, n, replace = TRUE)
  cb <- ifelse(runif(n) < 0.9, ca, 1L - ca)
  cbind(a = rnorm(n, mean = 5 * ca, sd = 1), b = rnorm(n, mean = 10 - 6 * cb, sd = 1))
}

# Numbers of the echo lines that report an iteration.
iteration_lines <- function(out) grep("^EM Iteration [0-9]+: #nets = [0-9]+$", out, value = TRUE)

# A search result without the call that made it, to compare results made
# by calls that differ only in how they ask.
without_call <- function(res) {
  attr(res, "call") <- NULL
  res
}
