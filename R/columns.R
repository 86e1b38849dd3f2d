# The model of every column: one description per call, made once from the
# data and the arguments `model`, `variance` and `mean`, and carried by
# every path that fits, infers or samples.
#
# An "hvColumns" object is a data frame with one row per column: its name,
# its model ("gaussian", "poisson", "exponential" or "categorical"), what
# a Gaussian column's variance is shared by ("node" or "category"; NA for
# the others), what its mean depends on ("category" or "linear"; NA for
# the others) and, in the list column "levels", a categorical column's
# levels (NULL for the others).
#
# Each of `model`, `variance` and `mean` is one value for every column it
# applies to, or one value per column: named by column (any order; the
# columns it does not name take the default) or unnamed in column order.
# Factor and character columns are categorical without being told (with a
# message); a numeric or logical column only when named so.  When every
# column shares one of the module's models with means by category, the
# description maps to the module's word (.hv_columns_word) and everything
# runs through the module's own routines as for one model.

.hv_column_model_names <- c("gaussian", "poisson", "exponential", "categorical")

.hv_columns <- function(data, model = "gaussian", variance = NULL, mean = NULL) {
  vars <- .hv_column_names(data)
  given <- .hv_column_kinds(data)
  single <- is.null(names(model)) && length(model) == 1L
  m <- .hv_per_column(model, vars, "model")
  words <- .hv_resolve_models(m, if (!single) vars)
  # Factor and character columns are categorical unless a value for every
  # column says otherwise (which is an error below).
  auto <- given == "categorical" & (is.na(m) | single)
  words$model[auto] <- "categorical"
  words$model[is.na(words$model)] <- "gaussian"
  told <- given == "categorical" & !auto & words$model != "categorical"
  if (any(told))
    stop(sprintf("'model': %s %s %s, so %s model must be \"categorical\"",
                 .hv_noun(sum(told), "column"), paste(vars[told], collapse = ", "),
                 .hv_noun(sum(told), "is a factor", "are factors"),
                 .hv_noun(sum(told), "its", "their")), call. = FALSE)
  if (any(auto & given == "categorical" & !(m %in% "categorical")))
    .hv_note_categorical(vars[auto & !(m %in% "categorical")])
  gaussian <- words$model == "gaussian"
  cols <- data.frame(name = vars, model = words$model, stringsAsFactors = FALSE)
  cols$variance <- .hv_gaussian_choice(variance, words$variance, vars, gaussian, words$model,
                                       "variance", c("node", "category"))
  cols$mean <- .hv_gaussian_choice(mean, NULL, vars, gaussian, words$model, "mean",
                                   c("category", "linear"))
  cols$levels <- lapply(seq_along(vars), function(k)
    if (cols$model[k] == "categorical") .hv_column_levels(data, k))
  class(cols) <- c("hvColumns", "data.frame")
  cols
}

# The module's word of a description whose columns all share one of the
# module's models with means by category ("Gaus", "Vgaus", "Pois", "Exp"),
# else NA: such networks go through the module's own routines.
.hv_columns_word <- function(cols) {
  models <- unique(cols$model)
  if (length(models) != 1L || models == "categorical" || any(cols$mean %in% "linear"))
    return(NA_character_)
  ways <- unique(cols$variance)
  if (length(ways) != 1L)
    return(NA_character_)
  .hv_model_word(models, variance = if (!is.na(ways)) ways)
}

# The module's word of a description of one model; columns of several
# models, or categorical ones, are not searched by the module.
.hv_one_model <- function(cols) {
  word <- .hv_columns_word(cols)
  if (is.na(word))
    stop("'model': columns of different models, categorical columns and linear means are not searched yet; give one model for every column",
         call. = FALSE)
  word
}

# The description of the columns `names` of one model word, as today's
# networks have it.
.hv_columns_of_word <- function(names, word) {
  row <- .hv_model_row(word)
  cols <- data.frame(name = names, model = rep(row$name, length(names)),
                     variance = rep(if (is.na(row$varianceBy)) NA_character_ else row$varianceBy,
                                    length(names)),
                     mean = rep(if (row$name == "gaussian") "category" else NA_character_,
                                length(names)),
                     stringsAsFactors = FALSE)
  cols$levels <- rep(list(NULL), length(names))
  class(cols) <- c("hvColumns", "data.frame")
  cols
}

# The columns' names, as the searches name them (V1, V2, ... without).
.hv_column_names <- function(data) {
  p <- NCOL(data)
  vars <- colnames(data)
  if (is.null(vars)) paste0("V", seq_len(p)) else vars
}

# "categorical" for factor and character columns of a data frame, else
# "numeric".
.hv_column_kinds <- function(data) {
  if (!is.data.frame(data))
    return(rep("numeric", NCOL(data)))
  unname(vapply(data, function(v) if (is.factor(v) || is.character(v)) "categorical"
                                  else "numeric", ""))
}

.hv_note_categorical <- function(cols) {
  message(sprintf("'data': %s %s taken as categorical",
                  .hv_noun(length(cols), "column"), paste(cols, collapse = ", ")))
}

# One value per column of `vars` (NA where `value` gives none): `value` is
# NULL, one value, one per column in column order, or named by column.
.hv_per_column <- function(value, vars, arg) {
  p <- length(vars)
  out <- rep(NA_character_, p)
  if (is.null(value))
    return(out)
  if (!is.character(value) || is.list(value))
    stop(sprintf("'%s' must be a character vector", arg), call. = FALSE)
  named <- names(value)
  if (is.null(named)) {
    if (length(value) == 1L)
      return(rep(value, p))
    if (length(value) == p)
      return(unname(value))
    stop(sprintf("'%s' must be one value, one per column of 'data' (%d) or named by column; it has %d values",
                 arg, p, length(value)), call. = FALSE)
  }
  if (!all(nzchar(named)) || anyNA(named))
    stop(sprintf("'%s' is named, so every value must be named by its column", arg), call. = FALSE)
  unknown <- setdiff(named, vars)
  if (length(unknown))
    stop(sprintf("'%s' names %s that %s not in 'data': %s", arg,
                 .hv_noun(length(unknown), "a column", "columns"),
                 .hv_noun(length(unknown), "is", "are"), paste(unknown, collapse = ", ")),
         call. = FALSE)
  twice <- unique(named[duplicated(named)])
  if (length(twice))
    stop(sprintf("'%s' names %s twice", arg, paste(twice, collapse = ", ")), call. = FALSE)
  out[match(named, vars)] <- unname(value)
  out
}

# The R names of the models `m` (one per column, NA for the default), by
# unambiguous prefix or the module's word; the module's words that carry
# a variance ("Vgaus") also give it.  `vars` names the columns in errors
# (NULL: one value for all).
.hv_resolve_models <- function(m, vars) {
  models <- .hv_models()
  variance <- rep(NA_character_, length(m))
  out <- rep(NA_character_, length(m))
  choices <- .hv_column_model_names
  for (k in which(!is.na(m))) {
    if (m[k] %in% models$word) {
      out[k] <- models$name[match(m[k], models$word)]
      variance[k] <- models$varianceBy[match(m[k], models$word)]
      next
    }
    hit <- pmatch(tolower(m[k]), choices)
    if (is.na(hit))
      stop(sprintf("'model' must be one of %s, not \"%s\"%s",
                   paste(sprintf("\"%s\"", choices), collapse = ", "), m[k],
                   if (!is.null(vars)) sprintf(" (column %s)", vars[k]) else ""), call. = FALSE)
    out[k] <- choices[hit]
  }
  list(model = out, variance = variance)
}

# A Gaussian column's `variance` or `mean` (the first of `ways` by
# default; `implied` where the model's word said it): one value for every
# Gaussian column, or per column, where only Gaussian columns may be named
# (an unnamed vector per column holds NA for the others).
.hv_gaussian_choice <- function(value, implied, vars, gaussian, models, arg, ways) {
  p <- length(vars)
  out <- rep(NA_character_, p)
  single <- !is.null(value) && is.null(names(value)) && length(value) == 1L
  if (single && !any(gaussian))
    stop(sprintf("'%s' applies to the Gaussian model only, not the %s model", arg,
                 .hv_model_fact(unique(models)[1L], "title")), call. = FALSE)
  v <- if (is.null(value)) out
       else if (is.character(value) && !single && is.null(names(value)) && length(value) == p &&
                all(is.na(value[!gaussian]))) unname(value)
       else .hv_per_column(value, vars, arg)
  if (!single) {
    bad <- !gaussian & !is.na(v)
    if (any(bad))
      stop(sprintf("'%s' applies to Gaussian columns only; %s %s not Gaussian", arg,
                   paste(vars[bad], collapse = ", "), .hv_noun(sum(bad), "is", "are")),
           call. = FALSE)
  }
  if (!is.null(implied))
    v[is.na(v) & !is.na(implied)] <- implied[is.na(v) & !is.na(implied)]
  for (k in which(gaussian)) {
    hit <- if (is.na(v[k])) 1L else pmatch(tolower(v[k]), ways)
    if (is.na(hit))
      stop(sprintf("'%s' must be %s for the Gaussian model", arg,
                   paste(sprintf("\"%s\"", ways), collapse = " or ")), call. = FALSE)
    out[k] <- ways[hit]
  }
  out
}

# The levels of categorical column k: a factor's own, a logical column's
# FALSE and TRUE, the sorted distinct values of any other.
.hv_column_levels <- function(data, k) {
  v <- if (is.data.frame(data)) data[[k]] else data[, k]
  if (is.factor(v))
    return(levels(v))
  if (is.logical(v))
    return(c("FALSE", "TRUE"))
  as.character(sort(unique(v[!is.na(v)])))
}
