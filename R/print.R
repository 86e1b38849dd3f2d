# How a network reads on the console: the model by its R name, every
# node's parents by name, its means (and variance) and its table, with the
# parents' categories in columns headed by the parents' names.  The show
# and summary methods that use these sit beside the class, in R/classes.R.

# Every node with its category count and its parents, as a data frame.
.hv_structure_table <- function(network) {
  idx <- seq_along(network@nodes)
  parents <- .hv_structure(network)
  out <- data.frame(node = names(parents), categories = .hv_category_counts(network, idx),
                    parents = unname(vapply(parents, paste, character(1), collapse = ", ")),
                    stringsAsFactors = FALSE)
  shares <- .hv_shares(network)
  # which parent's hidden category a node shares, when one does
  if (any(shares != 0L))
    out$shares <- ifelse(shares != 0L, network@nodes[pmax(shares, 1L)], "")
  out
}

# Node i's table as a data frame: one row per configuration of its parents
# (first parent slowest, as the table is stored), one column per parent
# holding that parent's category, then one column per own category.
.hv_node_table <- function(net, i) {
  nodes <- .hv_node_names(net)
  parents <- as.integer(net@parents[i][[1]])
  own <- .hv_labels(net, i)
  values <- unlist(net@probabilities[i][[1]])
  labels <- lapply(parents, function(p) .hv_labels(net, p))
  rows <- prod(lengths(labels))
  if (!is.numeric(values) || length(own) == 0L || length(values) != rows * length(own))
    stop(sprintf("the table of %s does not match its categories", nodes[i]), call. = FALSE)
  probs <- matrix(values, nrow = rows, byrow = TRUE, dimnames = list(NULL, own))
  if (!length(parents))
    return(as.data.frame(probs, optional = TRUE))
  # expand.grid varies its first column fastest: give it the last parent
  grid <- expand.grid(rev(labels), KEEP.OUT.ATTRS = FALSE, stringsAsFactors = FALSE)
  grid <- grid[rev(seq_along(labels))]
  names(grid) <- nodes[parents]
  cbind(grid, as.data.frame(probs, optional = TRUE))
}

.hv_format_number <- function(x) {
  if (is.na(x)) "NA" else format(signif(x, 6))
}

# Numbers as text with 4 significant digits, in fixed notation unless
# very large or small; NA as "NA".
.hv_format_values <- function(x) {
  out <- sub("\\.$", "", formatC(x, digits = 4L, format = "fg", flag = "#"))
  far <- is.finite(x) & x != 0 & (abs(x) >= 1e6 | abs(x) < 1e-4)
  out[far] <- formatC(x[far], digits = 4L, format = "g")
  out[is.na(x)] <- "NA"
  trimws(out)
}

# The heading of a network: model, size, complexity and log-likelihood,
# with the reason when that figure is missing or not to be trusted.
.hv_heading <- function(net) {
  cat(sprintf("%s mixture network: %d node%s, complexity %d\n", .hv_network_title(net),
              length(net@nodes), if (length(net@nodes) == 1L) "" else "s",
              as.integer(net@complexity[1])))
  ll <- .hv_loglik_value(net@likelihood[1])
  reason <- .hv_loglik_reason(net)
  cat(sprintf("log-likelihood %s%s\n", .hv_format_number(ll),
              if (is.null(reason)) "" else
                sprintf(" (%s: %s)", if (is.na(ll)) "missing" else "not to be trusted", reason)))
  info <- attr(net@likelihood, "fit")
  if (inherits(info, "hvFitInfo"))
    cat(sprintf("fitted by %s\n", .hv_fit_line(info)))
}

# "Gaussian", "Poisson", ...; "Mixed-column" for a network whose columns
# carry models of their own.
.hv_network_title <- function(net) {
  if (.hv_is_general(net)) "Mixed-column" else .hv_model_title(.hv_network_model(net, NULL))
}

# Probabilities print with 4 decimals, so that 1e-60 reads as 0.0000.
.hv_show_node <- function(net, i, digits) {
  nodes <- .hv_node_names(net)
  parents <- as.integer(net@parents[i][[1]])
  own <- .hv_labels(net, i)
  cat(sprintf("\n%s: %d categor%s, %s\n", nodes[i], length(own),
              if (length(own) == 1L) "y" else "ies",
              if (length(parents)) paste("parents", paste(nodes[parents], collapse = ", "))
              else "no parents"))
  shared <- .hv_share_words(net, i)
  if (!is.null(shared))
    cat(sprintf("  %s\n", shared))
  if (.hv_is_general(net))
    .hv_show_column(net, i, digits)
  else
    .hv_show_parameters(net, i, own, digits)
  cat(sprintf("  P(%s%s):\n", nodes[i],
              if (length(parents)) paste0(" | ", paste(nodes[parents], collapse = ", ")) else ""))
  tab <- .hv_node_table(net, i)
  own <- seq_along(tab) > length(parents)
  tab[own] <- lapply(tab[own], function(p) formatC(p, format = "f", digits = 4))
  text <- utils::capture.output(print(tab, row.names = FALSE))
  cat(paste0("  ", text), sep = "\n")
}

# Node i's means (and variance) in a network of one model.
.hv_show_parameters <- function(net, i, own, digits) {
  means <- net@betas[i][[1]]
  facts <- .hv_model_row(.hv_network_model(net, NULL))
  if (is.numeric(means) && length(means) == length(own)) {
    m <- matrix(means, nrow = 1L, dimnames = list("  mean", own))
    # a variance per category: a second row under the means
    if (facts$categoryParameters > 1L)
      m <- rbind(m, "  variance" = .hv_category_variances(net, i, length(own)))
    print(m, digits = digits)
  }
  if (facts$variance && length(net@sigmas) >= i)
    cat(sprintf("  variance %s\n", format(net@sigmas[i], digits = digits)))
}

# Node i's column model and its parameters per category: means (and
# variances), or the probability of every level of a categorical column.
.hv_show_column <- function(net, i, digits) {
  col <- net@columns[i, ]
  par <- net@columnParameters[[i]]
  own <- .hv_labels_of(net, i, length(net@categories[[i]]))
  cat(sprintf("  %s column%s%s\n", col$model,
              if (identical(col$mean, "linear")) ", mean linear in its Gaussian parents" else "",
              if (identical(col$variance, "category")) ", a variance per category" else ""))
  m <- if (col$model == "categorical")
    t(matrix(par$probs, nrow = length(own), dimnames = list(own, paste0("  ", col$levels[[1]]))))
  else matrix(par$mean, nrow = 1L, dimnames = list("  mean", own))
  if (!is.null(par$slopes) && ncol(par$slopes)) {
    rownames(m) <- "  intercept"
    m <- rbind(m, t(matrix(par$slopes, nrow = length(own),
                           dimnames = list(own, paste("  slope", colnames(par$slopes))))))
  }
  if (col$model == "gaussian")
    m <- rbind(m, "  variance" = rep_len(par$variance, length(own)))
  # the levels' probabilities read as the tables' do
  if (col$model == "categorical")
    m[] <- formatC(m, format = "f", digits = 4)
  print(m, digits = digits, quote = FALSE, right = TRUE)
}
