# The redundancy analysis of a species table on explanatory variables, in
# vegan's style: species_rda(dune ~ A1 + Management, data = dune.env).
species_rda <- function(formula, ...) UseMethod("species_rda")

species_rda.formula <- function(formula, data = NULL, transform = c("none", "hellinger", "chord"),
                                scale = FALSE, permutations = 0, by = c("model", "margin"), seed = 1,
                                threads = NULL, subset = NULL, na.action = stats::na.fail, flip = NULL, ...) {
  refuse_others(...)
  call <- match.call()
  call[[1]] <- as.name("species_rda")
  environment <- environment(formula)
  species <- eval(formula[[2]], if (is.null(data)) environment else data, environment)
  rhs <- stats::delete.response(stats::terms(formula, data = data))
  frame <- stats::model.frame(rhs, data = data, na.action = NULL)
  keep <- eval(substitute(subset), if (is.null(data)) environment else data, parent.frame())
  kept <- kept_sites(keep, frame, species, na.action)
  fit_rda(species, frame, rhs, transform, scale, permutations, by, seed, threads, call,
          if (is.null(data)) NULL else set_row_names(data), kept, flip)
}

species_rda.default <- function(formula, env, transform = c("none", "hellinger", "chord"), scale = FALSE,
                                permutations = 0, by = c("model", "margin"), seed = 1, threads = NULL,
                                subset = NULL, na.action = stats::na.fail, flip = NULL, ...) {
  refuse_others(...)
  call <- match.call()
  call[[1]] <- as.name("species_rda")
  if (!is.data.frame(env))
    env <- as.data.frame(env)
  rhs <- stats::terms(~ ., data = env)
  frame <- stats::model.frame(rhs, data = env, na.action = NULL)
  kept <- kept_sites(subset, frame, formula, na.action)
  fit_rda(formula, frame, rhs, transform, scale, permutations, by, seed, threads, call, set_row_names(env), kept,
          flip)
}

# Every argument is honoured or refused: none passes through ... unseen.
refuse_others <- function(...) {
  others <- names(list(...))
  if (length(others) == 0)
    return(invisible())
  if (is.null(others) || any(others == ""))
    stop("species_rda() takes its arguments by name after the first ones; unnamed extra arguments are refused",
         call. = FALSE)
  if ("strata" %in% others)
    stop("strata: restricted permutations are not supported yet; leave out strata", call. = FALSE)
  stop(sprintf("%s: not an argument of species_rda()", others[1]), call. = FALSE)
}

# The sites a fit uses, as vegan's rda() takes them: those of subset (a
# logical or an index vector), less those with a missing explanatory value
# when na.action is na.omit or na.exclude; na.fail refuses a missing value
# later, with its place. Returns the kept rows and how the left-out ones
# show in the site scores (na.exclude: as rows of NA).
kept_sites <- function(subset, frame, species, na.action) {
  n <- nrow(frame)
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
    keep <- keep & stats::complete.cases(frame)
  if (!any(keep))
    stop("subset and na.action leave no site", call. = FALSE)
  list(keep = keep, exclude = action == "na.exclude")
}

# env_sites: the row names the explanatory data were given, if any;
# sites: the rows kept, from kept_sites().
fit_rda <- function(species, frame, rhs, transform, scale, permutations, by, seed, threads, call, env_sites,
                    kept, flip) {
  transform <- match.arg(transform, c("none", "hellinger", "chord"))
  by <- match.arg(by, c("model", "margin"))
  if (!is.logical(scale) || length(scale) != 1 || is.na(scale))
    stop("scale: expected TRUE or FALSE", call. = FALSE)
  y <- numeric_table(species, "species")
  if (nrow(frame) != nrow(y))
    stop(sprintf("species has %d sites, env has %d", nrow(y), nrow(frame)), call. = FALSE)
  all_sites <- set_row_names(species)
  if (is.null(all_sites)) all_sites <- env_sites
  if (is.null(all_sites)) all_sites <- as.character(seq_len(nrow(y)))
  if (!all(kept$keep)) {
    species <- species[kept$keep, , drop = FALSE]
    y <- y[kept$keep, , drop = FALSE]
    frame <- droplevels(frame[kept$keep, , drop = FALSE])
    if (!is.null(env_sites)) env_sites <- env_sites[kept$keep]
  }
  for (name in names(frame)) {
    bad <- which(is.na(frame[[name]]))
    if (length(bad) > 0)
      stop(sprintf("env: row %d, column \"%s\": NA where a value belongs", bad[1], name), call. = FALSE)
  }
  if (nrow(y) < 2)
    stop(sprintf("species and env have %d site; the scores need at least 2", nrow(y)), call. = FALSE)
  check_site_names(set_row_names(species), env_sites, "env")
  x <- stats::model.matrix(rhs, frame)
  assign <- attr(x, "assign")
  keep <- assign != 0 # the intercept: the columns are centred instead
  x <- x[, keep, drop = FALSE]
  assign <- assign[keep]
  labels <- attr(rhs, "term.labels")
  if (ncol(x) == 0)
    stop("env: no explanatory variable", call. = FALSE)
  drawn <- permutations_of(permutations, nrow(y))
  seed_text <- seed_as_text(seed)
  if (!is.null(flip) && (!is.numeric(flip) || anyNA(flip) || any(flip != round(flip))))
    stop("flip: expected axis numbers, such as c(1, 3)", call. = FALSE)
  # Each factor's levels in R's order (a factor's own levels, those left
  # with a site; a character column's sorted values, as model.frame()
  # makes them a factor), and each site's level from 0: the centroids are
  # computed with the rest of the model, in the order vegan lists them.
  factor_levels <- list()
  factor_codes <- list()
  for (l in labels) {
    column <- if (l %in% names(frame)) frame[[l]] else NULL
    texts <- if (is.factor(column) || is.character(column)) as.character(column) else character()
    levels <- if (is.factor(column)) levels(droplevels(column)) else sort(unique(texts))
    factor_levels[[length(factor_levels) + 1]] <- levels
    factor_codes[[length(factor_codes) + 1]] <- match(texts, levels) - 1L
  }
  input <- list(species = y, x = unname(x), names = colnames(x), assign = as.integer(assign), labels = labels,
                levels = factor_levels, codes = factor_codes,
                transform = match(transform, c("none", "hellinger", "chord")) - 1L, scale = scale,
                threads = thread_count(threads), flip = as.integer(flip %||% integer()))
  result <- run_species_rda(input, drawn, by, seed_text)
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
  numeric_terms <- labels[vapply(labels, function(l) l %in% names(frame) && is.numeric(frame[[l]]), TRUE)]
  numeric_columns <- used[assign[result$used] %in% match(numeric_terms, labels)]
  centroids <- NULL
  if (length(result$centroid_names) > 0) {
    centroids <- result$centroids
    dimnames(centroids) <- list(result$centroid_names, axes)
  }
  test <- test_table(result, drawn$count)
  vegan <- vegan_scores(result, sites, column_names(y, ""), used, x[, result$used, drop = FALSE], axes,
                        factor_levels, labels)
  structure(list(species = result$species, sites = result$sites, biplot = biplot,
                 eigenvalues = stats::setNames(result$eigenvalues, axes),
                 total.variance = result$total_variance, constrained.variance = result$constrained_variance,
                 r.squared = result$r_squared, adj.r.squared = result$adj_r_squared,
                 centroids = centroids, numeric.variables = numeric_columns,
                 variables = used, left.out = colnames(x)[result$left_out], test = test,
                 transform = transform, scale = scale, call = call,
                 vegan = vegan, design = x[, result$used, drop = FALSE],
                 excluded = if (kept$exclude && !all(kept$keep)) kept$keep else NULL, sites.all = all_sites,
                 input = input, test.settings = list(by = by, seed = seed_text, matrix = drawn$matrix)),
            class = "species_rda")
}

# The permutations to test by: a count, or a matrix of them (a row each).
permutations_of <- function(permutations, n) {
  if (is.matrix(permutations)) {
    given <- permutations
    storage.mode(given) <- "integer"
    if (ncol(given) != n)
      stop(sprintf("permutations: %d columns where the tables have %d sites", ncol(permutations), n),
           call. = FALSE)
    return(list(count = nrow(given), matrix = given))
  }
  if (!is.numeric(permutations) || length(permutations) != 1 || is.na(permutations) || permutations < 0 ||
      permutations > 1e7 || permutations != round(permutations))
    stop("permutations: expected 0 to 10000000 permutations or a permutation matrix", call. = FALSE)
  list(count = permutations, matrix = NULL)
}

# The seed as text, read by the command line's own rule: a sign, a
# fraction or trailing letters are refused, never rounded or wrapped.
seed_as_text <- function(seed) {
  if (length(seed) != 1 || is.na(seed) || !(is.numeric(seed) || is.character(seed)))
    stop("seed: expected a whole number from 0 to 18446744073709551615", call. = FALSE)
  if (is.character(seed)) seed else format(seed, scientific = FALSE, digits = 22)
}

# One run of the pipeline on a fit's input (kept in the fit, so that
# anova() can test a fit again with other permutations).
run_species_rda <- function(input, drawn, by, seed_text) {
  cpp_species_rda(input$species, input$x, input$names, input$assign, input$labels, input$levels, input$codes,
                  input$transform, input$scale, as.integer(drawn$count), drawn$matrix, by == "margin", seed_text,
                  input$threads, input$flip)
}

test_table <- function(result, count) {
  if (count == 0)
    return(NULL)
  test <- data.frame(Df = result$test_df, Variance = result$test_variance, F = result$test_f,
                     `Pr(>F)` = result$test_p, check.names = FALSE, row.names = result$test_terms)
  # With few sites, every distinct permutation once, as vegan does: the
  # count is that of the permutations the test ran.
  attr(test, "permutations") <- if (is.null(result$test_permutations)) count else result$test_permutations
  attr(test, "complete") <- isTRUE(result$test_complete)
  test
}

# vegan's scores in scaling 0, named as vegan names them (a factor level's
# centroid "ManagementBF"), and the regression coefficients of the design
# columns for the lc scores, each times its column's centred norm as
# vegan's scores(display = "reg") gives them; scores() scales them all
# through the pipeline.
vegan_scores <- function(result, sites, species, used, x, axes, factor_levels, labels) {
  v <- result$vegan
  dimnames(v$lc) <- list(sites, axes)
  dimnames(v$wa) <- list(sites, axes)
  dimnames(v$species) <- list(species, axes)
  dimnames(v$biplot) <- list(used, axes)
  centroid_names <- unlist(Map(function(term, levels) if (length(levels) > 0) paste0(term, levels),
                               labels, factor_levels), use.names = FALSE)
  dimnames(v$centroids) <- list(centroid_names, axes)
  centred <- sweep(x, 2, colMeans(x))
  coefficients <- qr.coef(qr(centred), v$lc)
  dimnames(coefficients) <- list(used, axes)
  v$coefficients <- coefficients
  v$regression <- coefficients * sqrt(colSums(centred^2))
  v$constant <- NULL
  v
}
