# The redundancy analysis of a species table on explanatory variables, in
# vegan's style: species_rda(dune ~ A1 + Management, data = dune.env).
species_rda <- function(formula, ...) UseMethod("species_rda")

species_rda.formula <- function(formula, data = NULL, transform = c("none", "hellinger", "chord"),
                                scale = FALSE, permutations = 0, by = c("model", "margin", "terms", "axis"),
                                cutoff = 1, strata = NULL, seed = 1, threads = NULL, subset = NULL,
                                na.action = stats::na.fail, flip = NULL, ...) {
  refuse_others(...)
  call <- match.call()
  call[[1]] <- as.name("species_rda")
  environment <- environment(formula)
  species <- eval(formula[[2]], if (is.null(data)) environment else data, environment)
  parts <- model_parts(formula, data)
  frame <- stats::model.frame(parts$constraints, data = data, na.action = NULL)
  conditions <- if (is.null(parts$conditions)) NULL else
    stats::model.frame(parts$conditions, data = data, na.action = NULL)
  keep <- eval(substitute(subset), if (is.null(data)) environment else data, parent.frame())
  kept <- kept_sites(keep, list(frame, conditions), species, na.action)
  test <- list(permutations = permutations, by = by, cutoff = if (!missing(cutoff)) cutoff, strata = strata,
               strata_name = "strata", seed = seed)
  fit_rda(species, list(frame = frame, rhs = parts$constraints, conditions = conditions,
                        condition_rhs = parts$conditions),
          transform, scale, test, threads, call, if (is.null(data)) NULL else set_row_names(data), kept, flip)
}

species_rda.default <- function(formula, env, transform = c("none", "hellinger", "chord"), scale = FALSE,
                                permutations = 0, by = c("model", "margin", "terms", "axis"), cutoff = 1,
                                strata = NULL, seed = 1, threads = NULL, subset = NULL,
                                na.action = stats::na.fail, flip = NULL, ...) {
  refuse_others(...)
  call <- match.call()
  call[[1]] <- as.name("species_rda")
  if (!is.data.frame(env))
    env <- as.data.frame(env)
  rhs <- stats::terms(~ ., data = env)
  frame <- stats::model.frame(rhs, data = env, na.action = NULL)
  kept <- kept_sites(subset, list(frame), formula, na.action)
  test <- list(permutations = permutations, by = by, cutoff = if (!missing(cutoff)) cutoff, strata = strata,
               strata_name = "strata", seed = seed)
  fit_rda(formula, list(frame = frame, rhs = rhs), transform, scale, test, threads, call, set_row_names(env),
          kept, flip)
}

# The formula's right-hand side as vegan's rda() reads it: the terms
# inside Condition() are partialled out, as one model of their own; the
# others constrain. Returns the terms of each (conditions NULL when the
# formula has none).
model_parts <- function(formula, data) {
  all <- stats::terms(formula, specials = "Condition", data = data)
  special <- attr(all, "specials")$Condition
  if (is.null(special))
    return(list(constraints = stats::delete.response(all), conditions = NULL))
  factors <- attr(all, "factors")
  variables <- as.list(attr(all, "variables"))[-1]
  in_condition <- which(colSums(factors[special, , drop = FALSE]) > 0)
  for (t in in_condition)
    if (sum(factors[, t] > 0) > 1)
      stop(sprintf("%s: Condition() in an interaction is not supported; write the interaction inside Condition()",
                   colnames(factors)[t]), call. = FALSE)
  if (length(in_condition) == ncol(factors))
    stop("formula: every term is in Condition(); at least one must constrain", call. = FALSE)
  inside <- lapply(variables[special], function(v) {
    if (length(v) != 2)
      stop(sprintf("%s: Condition() takes one formula right-hand side, such as Condition(A1 + Moisture)",
                   paste(deparse(v), collapse = " ")), call. = FALSE)
    v[[2]]
  })
  condition_formula <- stats::as.formula(call("~", Reduce(function(a, b) call("+", a, b), inside)),
                                         env = environment(formula))
  list(constraints = stats::drop.terms(all, in_condition, keep.response = FALSE),
       conditions = stats::terms(condition_formula, data = data))
}

# Every argument is honoured or refused: none passes through ... unseen.
refuse_others <- function(..., what = "species_rda") {
  others <- names(list(...))
  if (length(others) == 0)
    return(invisible())
  if (is.null(others) || any(others == ""))
    stop(sprintf("%s() takes its arguments by name after the first ones; unnamed extra arguments are refused",
                 what), call. = FALSE)
  stop(sprintf("%s: not an argument of %s()", others[1], what), call. = FALSE)
}

# The sites a fit uses, as vegan's rda() takes them: those of subset (a
# logical or an index vector), less those with a missing explanatory value
# when na.action is na.omit or na.exclude; na.fail refuses a missing value
# later, with its place. Returns the kept rows and how the left-out ones
# show in the site scores (na.exclude: as rows of NA).
kept_sites <- function(subset, frames, species, na.action) {
  frames <- Filter(Negate(is.null), frames)
  n <- nrow(frames[[1]])
  keep <- rep(TRUE, n)
  if (!is.null(subset)) {
    if (is.logical(subset) && length(subset) == n && !anyNA(subset)) {
      keep <- subset
    } else if (is.numeric(subset) && !anyNA(subset) && all(subset == round(subset)) && all(abs(subset) <= n)) {
      keep <- seq_len(n) %in% seq_len(n)[subset]
    } else {
      stop(sprintf("subset: expected %d logical values or site indices", n), call. = FALSE)
    }
  }
  action <- if (is.character(na.action)) na.action else
    if (identical(na.action, stats::na.fail)) "na.fail" else
    if (identical(na.action, stats::na.omit)) "na.omit" else
    if (identical(na.action, stats::na.exclude)) "na.exclude" else ""
  if (!action %in% c("na.fail", "na.omit", "na.exclude"))
    stop("na.action: expected na.fail, na.omit or na.exclude", call. = FALSE)
  if (action != "na.fail")
    for (frame in frames)
      keep <- keep & stats::complete.cases(frame)
  if (!any(keep))
    stop("subset and na.action leave no site", call. = FALSE)
  list(keep = keep, exclude = action == "na.exclude")
}

# model: the constraints' model frame and terms (frame, rhs) and the
# conditions' (conditions, condition_rhs), NULL without conditions;
# test: what test_settings() made of the test's arguments; env_sites: the
# row names the explanatory data were given, if any; kept: the rows kept,
# from kept_sites().
fit_rda <- function(species, model, transform, scale, test, threads, call, env_sites, kept, flip) {
  transform <- match.arg(transform, c("none", "hellinger", "chord"))
  if (!is.logical(scale) || length(scale) != 1 || is.na(scale))
    stop("scale: expected TRUE or FALSE", call. = FALSE)
  y <- numeric_table(species, "species")
  frame <- model$frame
  conditions <- model$conditions
  if (nrow(frame) != nrow(y))
    stop(sprintf("species has %d sites, env has %d", nrow(y), nrow(frame)), call. = FALSE)
  all_sites <- set_row_names(species)
  if (is.null(all_sites)) all_sites <- env_sites
  if (is.null(all_sites)) all_sites <- as.character(seq_len(nrow(y)))
  if (!all(kept$keep)) {
    species <- species[kept$keep, , drop = FALSE]
    y <- y[kept$keep, , drop = FALSE]
    frame <- droplevels(frame[kept$keep, , drop = FALSE])
    if (!is.null(conditions)) conditions <- droplevels(conditions[kept$keep, , drop = FALSE])
    if (!is.null(env_sites)) env_sites <- env_sites[kept$keep]
  }
  for (f in list(conditions, frame))
    for (name in names(f)) {
      bad <- which(is.na(f[[name]]))
      if (length(bad) > 0)
        stop(sprintf("env: row %d, column \"%s\": NA where a value belongs", bad[1], name), call. = FALSE)
    }
  if (nrow(y) < 2)
    stop(sprintf("species and env have %d site; the scores need at least 2", nrow(y)), call. = FALSE)
  check_site_names(set_row_names(species), env_sites, "env")
  test <- test_settings(test, kept$keep)
  # The conditions' columns first, then the constraints', each model
  # matrix of its own as vegan makes them, without the intercept: the
  # columns are centred instead.
  design <- design_part(model$rhs, frame)
  if (ncol(design$x) == 0)
    stop("env: no explanatory variable", call. = FALSE)
  partial <- if (is.null(conditions)) design_part(NULL, NULL) else design_part(model$condition_rhs, conditions)
  x <- cbind(partial$x, design$x)
  assign <- c(partial$assign, design$assign + length(partial$labels))
  labels <- c(partial$labels, design$labels)
  if (!is.null(flip) && (!is.numeric(flip) || anyNA(flip) || any(flip != round(flip))))
    stop("flip: expected axis numbers, such as c(1, 3)", call. = FALSE)
  # Each factor's levels in R's order (a factor's own levels, those left
  # with a site; a character column's sorted values, as model.frame()
  # makes them a factor), and each site's level from 0: the centroids are
  # computed with the rest of the model, in the order vegan lists them.
  # The conditions' factors have no centroids.
  factors <- factor_terms(design$labels, frame)
  factor_levels <- c(lapply(partial$labels, function(l) character()), factors$levels)
  factor_codes <- c(lapply(partial$labels, function(l) integer()), factors$codes)
  # A test by margin reports the terms that marginality lets it drop, as
  # vegan's does: of A1 * Management only the interaction, since a main
  # effect given its interaction depends on the contrasts.
  input <- list(species = y, x = unname(x), names = colnames(x), assign = as.integer(assign), labels = labels,
                levels = factor_levels, codes = factor_codes, conditions = length(partial$assign),
                condition_terms = seq_along(labels) <= length(partial$labels),
                transform = match(transform, c("none", "hellinger", "chord")) - 1L, scale = scale,
                threads = thread_count(threads), flip = as.integer(flip %||% integer()),
                margin_terms = stats::drop.scope(model$rhs))
  result <- run_species_rda(input, test)
  for (note in result$notes)
    warning(note, call. = FALSE)
  axes <- paste0("RDA", seq_along(result$eigenvalues))
  sites <- set_row_names(species)
  if (is.null(sites)) sites <- env_sites
  if (is.null(sites)) sites <- as.character(seq_len(nrow(y)))
  dimnames(result$species) <- list(column_names(y, ""), axes)
  dimnames(result$sites) <- list(sites, axes)
  # na.exclude: the sites left out keep their rows, as NA.
  if (kept$exclude && !all(kept$keep)) {
    padded <- matrix(NA_real_, length(kept$keep), ncol(result$sites), dimnames = list(all_sites, axes))
    padded[kept$keep, ] <- result$sites
    result$sites <- padded
  }
  used <- colnames(x)[result$used]
  biplot <- result$biplot
  dimnames(biplot) <- list(used, axes)
  # Numeric variables are drawn as arrows; factors' levels as centroids,
  # the mean site scores of their sites.
  constraint_terms <- design$labels
  numeric_terms <- constraint_terms[vapply(constraint_terms, function(l) l %in% names(frame) &&
                                             is.numeric(frame[[l]]), TRUE)]
  numeric_columns <- used[assign[result$used] %in% (length(partial$labels) + match(numeric_terms, constraint_terms))]
  centroids <- NULL
  if (length(result$centroid_names) > 0) {
    centroids <- result$centroids
    dimnames(centroids) <- list(result$centroid_names, axes)
  }
  # vegan's regression coefficients and variance inflation factors take
  # the conditions' columns too, first.
  fitted_columns <- c(result$conditions_used, result$used)
  vegan <- vegan_scores(result, sites, column_names(y, ""), used, x[, fitted_columns, drop = FALSE], axes,
                        factor_levels, labels, length(result$conditions_used))
  partial_fit <- length(partial$assign) > 0
  structure(list(species = result$species, sites = result$sites, biplot = biplot,
                 eigenvalues = stats::setNames(result$eigenvalues, axes),
                 unconstrained.eigenvalues = stats::setNames(result$unconstrained_eigenvalues,
                                                             result$unconstrained_names),
                 total.variance = result$total_variance, constrained.variance = result$constrained_variance,
                 conditional.variance = if (partial_fit) result$conditional_variance,
                 conditional.rank = if (partial_fit) result$condition_rank,
                 conditions = if (partial_fit) colnames(x)[result$conditions_used],
                 r.squared = result$r_squared, adj.r.squared = result$adj_r_squared,
                 centroids = centroids, numeric.variables = numeric_columns,
                 variables = used, left.out = colnames(x)[result$left_out],
                 test = test_table(result, test$count),
                 transform = transform, scale = scale, call = call,
                 vegan = vegan, design = x[, fitted_columns, drop = FALSE],
                 excluded = if (kept$exclude && !all(kept$keep)) kept$keep else NULL, sites.all = all_sites,
                 input = input, test.settings = test),
            class = "species_rda")
}

# Each term's levels, when it is a factor (or a character column), and
# each site's level from 0; empty for any other term.
factor_terms <- function(labels, frame) {
  levels <- list()
  codes <- list()
  for (l in labels) {
    column <- if (l %in% names(frame)) frame[[l]] else NULL
    texts <- if (is.factor(column) || is.character(column)) as.character(column) else character()
    these <- if (is.factor(column)) levels(droplevels(column)) else sort(unique(texts))
    levels[[length(levels) + 1]] <- these
    codes[[length(codes) + 1]] <- match(texts, these) - 1L
  }
  list(levels = levels, codes = codes)
}

# The columns of one model matrix (of the constraints or of the
# conditions) without the intercept, each column's term from 1, and the
# terms' labels; terms NULL: none.
design_part <- function(rhs, frame) {
  if (is.null(rhs))
    return(list(x = NULL, assign = integer(), labels = character()))
  x <- stats::model.matrix(rhs, frame)
  assign <- attr(x, "assign")
  keep <- assign != 0
  list(x = x[, keep, drop = FALSE], assign = assign[keep], labels = attr(rhs, "term.labels"))
}

# The seed as text, read by the command line's own rule: a sign, a
# fraction or trailing letters are refused, never rounded or wrapped.
seed_as_text <- function(seed) {
  if (length(seed) != 1 || is.na(seed) || !(is.numeric(seed) || is.character(seed)))
    stop("seed: expected a whole number from 0 to 18446744073709551615", call. = FALSE)
  if (is.character(seed)) seed else format(seed, scientific = FALSE, digits = 22)
}

# vegan's scores in scaling 0, named as vegan names them (a factor level's
# centroid "ManagementBF"), and the regression coefficients of the design
# columns for the lc scores, each times its column's centred norm as
# vegan's scores(display = "reg") gives them; scores() scales them all
# through the pipeline.
vegan_scores <- function(result, sites, species, used, x, axes, factor_levels, labels, conditions) {
  v <- result$vegan
  dimnames(v$lc) <- list(sites, axes)
  # A scan has no weighted sums: none of its sites, a 0 x 0 matrix.
  if (ncol(v$wa) == 0) v$wa <- matrix(numeric(0), 0, 0) else dimnames(v$wa) <- list(sites, axes)
  dimnames(v$species) <- list(species, axes)
  dimnames(v$biplot) <- list(used, axes)
  centroid_names <- unlist(Map(function(term, levels) if (length(levels) > 0) paste0(term, levels),
                               labels, factor_levels), use.names = FALSE)
  dimnames(v$centroids) <- list(centroid_names, axes)
  centred <- sweep(x, 2, colMeans(x))
  coefficients <- qr.coef(qr(centred), v$lc)
  dimnames(coefficients) <- list(colnames(x), axes)
  v$coefficients <- coefficients
  # In a partial model vegan's weighted sums are of the table freed of
  # the conditions: the pipeline's less their part explained by the
  # conditions, which is linear in the table.
  if (conditions > 0 && length(v$wa) > 0)
    v$wa[] <- qr.resid(qr(centred[, seq_len(conditions), drop = FALSE]), v$wa)
  v$regression <- coefficients * sqrt(colSums(centred^2))
  v$constant <- NULL
  v
}
