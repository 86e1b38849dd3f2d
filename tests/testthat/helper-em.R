# Exact EM written directly, for the tests of hvFit: every configuration
# of the hidden categories is enumerated, each observation's posterior over
# them computed from its observed values, and the parameters re-estimated
# from those posteriors.  A network is held as a plain list: category
# counts, parents, tables (one row per configuration of the parents, the
# first parent slowest), means and variances (per node, or per category for
# the model with a variance per category, "Vgaus").

em_state <- function(net) {
  cats <- lengths(net@categories)
  list(cats = cats, parents = lapply(net@parents, as.integer),
       tables = lapply(seq_along(cats), function(v)
         matrix(unlist(net@probabilities[[v]]), ncol = cats[v], byrow = TRUE)),
       betas = lapply(net@betas, as.numeric), sigmas = as.numeric(net@sigmas),
       variances = if (.hasSlot(net, "variances")) lapply(net@variances, as.numeric))
}

em_log_density <- function(model, x, beta, sigma2) {
  switch(model,
    Gaus = , Vgaus = dnorm(x, beta, sqrt(sigma2), log = TRUE),
    Pois = dpois(x, beta, log = TRUE),
    Exp = dexp(x, 1 / beta, log = TRUE))
}

# Row of node v's table for every joint configuration.
em_rows <- function(configs, parents, cats) {
  r <- rep(1, nrow(configs))
  for (p in parents)
    r <- (r - 1) * cats[p] + configs[, p]
  r
}

# Posterior of every observation (rows of x) over the joint configurations
# of the hidden categories, its log-likelihood (`byRow`) and the
# observed-data log-likelihood; `rows` gives every node's table row for
# every configuration.  `log_density(v, values, k)` is the log-density of
# values of node v in its category k; a missing value adds nothing.
enum_expect <- function(s, x, log_density) {
  configs <- as.matrix(expand.grid(lapply(s$cats, seq_len)))
  nodes <- seq_along(s$cats)
  rows <- lapply(nodes, function(v) em_rows(configs, s$parents[[v]], s$cats))
  logprior <- Reduce(`+`, lapply(nodes, function(v)
    log(s$tables[[v]][cbind(rows[[v]], configs[, v])])))
  L <- matrix(logprior, nrow(x), nrow(configs), byrow = TRUE)
  for (v in nodes) {
    obs <- !is.na(x[, v])
    dens <- vapply(seq_len(s$cats[v]), function(k) log_density(v, x[obs, v], k),
                   numeric(sum(obs)))
    L[obs, ] <- L[obs, ] + matrix(dens, sum(obs))[, configs[, v], drop = FALSE]
  }
  top <- apply(L, 1, max)
  W <- exp(L - top)
  by_row <- top + log(rowSums(W))
  list(loglik = sum(by_row), byRow = by_row, post = W / rowSums(W), configs = configs,
       rows = rows)
}

# The enumeration under one of the module's models.
em_expect <- function(s, x, model) {
  enum_expect(s, x, function(v, values, k)
    em_log_density(model, values, s$betas[[v]][k],
                   if (model == "Vgaus") s$variances[[v]][k] else s$sigmas[v]))
}

em_maximise <- function(s, x, e, model) {
  weight <- colSums(e$post)
  for (v in seq_along(s$cats)) {
    K <- s$cats[v]
    counts <- matrix(0, nrow(s$tables[[v]]), K)
    for (m in seq_along(weight))
      counts[e$rows[[v]][m], e$configs[m, v]] <- counts[e$rows[[v]][m], e$configs[m, v]] +
        weight[m]
    total <- rowSums(counts)
    s$tables[[v]][total > 0, ] <- counts[total > 0, , drop = FALSE] / total[total > 0]
    obs <- !is.na(x[, v])
    q <- vapply(seq_len(K), function(k) rowSums(e$post[obs, e$configs[, v] == k, drop = FALSE]),
                numeric(sum(obs)))
    q <- matrix(q, sum(obs))
    xv <- x[obs, v]
    W <- colSums(q)
    s$betas[[v]][W > 0] <- (colSums(q * xv) / W)[W > 0]
    if (model == "Gaus")
      s$sigmas[v] <- sum(q * outer(xv, s$betas[[v]], "-")^2) / length(xv)
    if (model == "Vgaus")
      s$variances[[v]][W > 0] <- (colSums(q * outer(xv, s$betas[[v]], "-")^2) / W)[W > 0]
  }
  s
}

# `steps` iterations from the network's parameters: the state reached and
# the log-likelihood before each step and after the last.
em_reference <- function(net, x, model, steps) {
  s <- em_state(net)
  trace <- numeric(steps + 1L)
  for (it in seq_len(steps + 1L)) {
    e <- em_expect(s, x, model)
    trace[it] <- e$loglik
    if (it <= steps)
      s <- em_maximise(s, x, e, model)
  }
  list(state = s, trace = trace)
}

# The marginal probability of every node's categories under a state.
em_marginals <- function(s) {
  configs <- as.matrix(expand.grid(lapply(s$cats, seq_len)))
  nodes <- seq_along(s$cats)
  prior <- exp(Reduce(`+`, lapply(nodes, function(v)
    log(s$tables[[v]][cbind(em_rows(configs, s$parents[[v]], s$cats), configs[, v])]))))
  lapply(nodes, function(v) tapply(prior, factor(configs[, v], seq_len(s$cats[v])), sum))
}

# Largest difference between two states' parameters.
em_distance <- function(a, b) {
  max(abs(unlist(a$tables) - unlist(b$tables)), abs(unlist(a$betas) - unlist(b$betas)),
      abs(a$sigmas - b$sigmas), abs(unlist(a$variances) - unlist(b$variances)))
}

# A network of `model` with random tables: nodes 1 and 4 roots, 2 a child
# of 1, 3 a child of 1 and 2 (a moral graph with a loop), and means spread
# over the data's range.
em_net <- function(model, seed, parents = list(NULL, 1L, c(1L, 2L), NULL),
                   cats = c(2L, 3L, 2L, 2L)) {
  set.seed(seed)
  table_of <- function(K, pc) {
    if (!length(pc)) {
      p <- runif(K, 0.3, 1)
      return(p / sum(p))
    }
    lapply(seq_len(pc[1]), function(i) table_of(K, pc[-1]))
  }
  probs <- lapply(seq_along(cats), function(v) table_of(cats[v], cats[parents[[v]]]))
  base <- switch(model, Gaus = 0, Vgaus = 0, Pois = 2, Exp = 0.5)
  step <- switch(model, Gaus = 2.5, Vgaus = 2.5, Pois = 6, Exp = 2)
  betas <- lapply(cats, function(K) base + step * cumsum(runif(K, 0.6, 1.4)))
  hv_fixture(parents = parents, probabilities = probs, betas = betas,
             sigmas = if (model == "Gaus") runif(length(cats), 0.6, 1.5) else rep(0, length(cats)),
             nodes = paste0("x", seq_along(cats)), model = model,
             variances = if (model == "Vgaus") lapply(cats, function(K) runif(K, 0.2, 1.5)))
}

# `n` rows drawn from `net` with a share `missing` of the values masked
# (never a whole row).
em_data <- function(net, n, missing, seed) {
  set.seed(seed)
  x <- hvSimulate(net, n)
  mask <- matrix(runif(length(x)) < missing, nrow(x))
  mask[rowSums(!mask) == 0, 1] <- FALSE
  x[mask] <- NA
  x
}

# The M-step at the posterior mode of the conjugate prior (hvPrior) written
# directly: each category mean shrunk towards the mean of the node's
# observed values, each variance the prior's scale plus the weighted
# squares about the new means plus the shrinkage's squares, over the
# count the prior's mode divides by.  Tables as em_maximise.
em_maximise_mode <- function(s, x, e, model, prior) {
  tables <- em_maximise(s, x, e, model)$tables
  for (v in seq_along(s$cats)) {
    K <- s$cats[v]
    obs <- !is.na(x[, v])
    xv <- x[obs, v]
    q <- matrix(vapply(seq_len(K), function(k)
      rowSums(e$post[obs, e$configs[, v] == k, drop = FALSE]), numeric(sum(obs))), sum(obs))
    W <- colSums(q)
    m0 <- mean(xv)
    zeta2 <- prior$scale * var(xv) / K^2
    mu <- (colSums(q * xv) + prior$shrinkage * m0) / (W + prior$shrinkage)
    squares <- colSums(q * outer(xv, mu, "-")^2) + prior$shrinkage * (mu - m0)^2
    s$betas[[v]] <- mu
    if (model == "Gaus")
      s$sigmas[v] <- (zeta2 + sum(squares)) / (prior$dof + length(xv) + K + 2)
    else
      s$variances[[v]] <- (zeta2 + squares) / (prior$dof + W + 3)
  }
  s$tables <- tables
  s
}

# The log density of the prior at a state: per node an inverse-gamma
# variance and normal means (Gaus), or both per category (Vgaus).
em_log_prior <- function(s, x, model, prior) {
  inv_gamma <- function(v, a, b) a * log(b) - lgamma(a) - (a + 1) * log(v) - b / v
  sum(vapply(seq_along(s$cats), function(v) {
    xv <- x[!is.na(x[, v]), v]
    K <- s$cats[v]
    b <- prior$scale * var(xv) / K^2 / 2
    var_k <- if (model == "Gaus") rep(s$sigmas[v], K) else s$variances[[v]]
    means <- sum(dnorm(s$betas[[v]], mean(xv), sqrt(var_k / prior$shrinkage), log = TRUE))
    if (model == "Gaus") inv_gamma(s$sigmas[v], prior$dof / 2, b) + means
    else sum(inv_gamma(var_k, prior$dof / 2, b)) + means
  }, numeric(1)))
}

# `steps` iterations at the posterior mode from the network's parameters:
# the state reached, and the log-likelihood and log-posterior before each
# step and after the last.
em_reference_mode <- function(net, x, model, steps, prior) {
  s <- em_state(net)
  loglik <- posterior <- numeric(steps + 1L)
  for (it in seq_len(steps + 1L)) {
    e <- em_expect(s, x, model)
    loglik[it] <- e$loglik
    posterior[it] <- e$loglik + em_log_prior(s, x, model, prior)
    if (it <= steps)
      s <- em_maximise_mode(s, x, e, model, prior)
  }
  list(state = s, loglik = loglik, posterior = posterior)
}
