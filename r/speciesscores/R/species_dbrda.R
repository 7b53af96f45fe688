# The distance-based RDA of a species table's distances, or of distances
# given as a dist object, in vegan's style:
# species_dbrda(dune ~ A1 + Management, data = dune.env, distance = "bray"),
# partial with Condition() terms, tested as species_rda() tests.
species_dbrda <- function(formula, data = NULL, distance = "bray", binary = FALSE, sqrt.dist = FALSE, add = FALSE,
                          permutations = 0, by = c("model", "margin", "terms", "axis"), cutoff = 1,
                          strata = NULL, seed = 1, threads = NULL, ...) {
  refuse_others(..., what = "species_dbrda")
  call <- match.call()
  call[[1]] <- as.name("species_dbrda")
  if (!inherits(formula, "formula") || length(formula) != 3)
    stop("formula: expected a formula such as dune ~ A1 + Management", call. = FALSE)
  environment <- environment(formula)
  lhs <- eval(formula[[2]], if (is.null(data)) environment else data, environment)
  parts <- model_parts(formula, data)
  for (flag in c("binary", "sqrt.dist")) {
    value <- get(flag)
    if (!is.logical(value) || length(value) != 1 || is.na(value))
      stop(sprintf("%s: expected TRUE or FALSE", flag), call. = FALSE)
  }
  constant <- additive_constant(add)
  given <- inherits(lhs, "dist")
  if (given) {
    if (!missing(distance) || !missing(binary))
      stop(sprintf("%s: the distances are given (a dist object); leave %s out", if (!missing(distance)) "distance"
                   else "binary", if (!missing(distance)) "distance" else "binary"), call. = FALSE)
    d <- given_distances(lhs)
    n <- nrow(d)
    y <- matrix(numeric(0), n, 0)
    sites <- rownames(d)
    method <- attr(lhs, "method")
  } else {
    if (!is.character(distance) || length(distance) != 1 || is.na(distance))
      stop("distance: expected the name of a distance, such as \"bray\"", call. = FALSE)
    y <- numeric_table(lhs, "species")
    d <- NULL
    n <- nrow(y)
    sites <- set_row_names(lhs)
    method <- distance
  }
  frame <- stats::model.frame(parts$constraints, data = data, na.action = NULL)
  conditions <- if (!is.null(parts$conditions))
    stats::model.frame(parts$conditions, data = data, na.action = NULL)
  for (f in Filter(Negate(is.null), list(conditions, frame))) {
    if (nrow(f) != n)
      stop(sprintf("%s has %d sites, env has %d", if (given) "the distances" else "species", n, nrow(f)),
           call. = FALSE)
    for (name in names(f)) {
      bad <- which(is.na(f[[name]]))
      if (length(bad) > 0)
        stop(sprintf("env: row %d, column \"%s\": NA where a value belongs", bad[1], name), call. = FALSE)
    }
  }
  env_sites <- if (is.null(data)) NULL else set_row_names(data)
  check_site_names(sites, env_sites, "env")
  if (is.null(sites)) sites <- env_sites
  if (is.null(sites)) sites <- as.character(seq_len(n))
  test <- test_settings(list(permutations = permutations, by = by, cutoff = if (!missing(cutoff)) cutoff,
                             strata = strata, strata_name = "strata", seed = seed), rep(TRUE, n))
  # The conditions' columns first, then the constraints', as species_rda()
  # makes them; the conditions' factors have no centroids.
  design <- design_part(parts$constraints, frame)
  if (ncol(design$x) == 0)
    stop("env: no explanatory variable", call. = FALSE)
  partial <- if (is.null(conditions)) design_part(NULL, NULL) else design_part(parts$conditions, conditions)
  factors <- factor_terms(design$labels, frame)
  input <- list(species = y, distances = d, x = unname(cbind(partial$x, design$x)),
                names = c(colnames(partial$x), colnames(design$x)),
                assign = as.integer(c(partial$assign, design$assign + length(partial$labels))),
                labels = c(partial$labels, design$labels),
                levels = c(lapply(partial$labels, function(l) character()), factors$levels),
                codes = c(lapply(partial$labels, function(l) integer()), factors$codes),
                conditions = length(partial$assign),
                condition_terms = seq_along(c(partial$labels, design$labels)) <= length(partial$labels),
                method = if (given) "" else tolower(distance), binary = binary, sqrt.dist = sqrt.dist,
                constant = constant, sites = as.character(sites), threads = thread_count(threads),
                margin_terms = stats::drop.scope(parts$constraints))
  result <- run_species_dbrda(input, test)
  # vegan's scores from fits of the design's constraints alone, untested.
  run <- function(x, assign, labels, levels, codes) {
    alone <- input
    alone[c("x", "names", "assign", "labels", "levels", "codes", "conditions", "condition_terms")] <-
      list(unname(x), colnames(x), as.integer(assign), labels, levels, codes, 0L, rep(FALSE, length(labels)))
    run_species_dbrda(alone, list(count = 0, matrix = NULL, by = "model", cutoff = 1, restrictions = NULL,
                                  seed = test$seed))
  }
  for (note in result$notes)
    warning(note, call. = FALSE)
  axes <- paste0("dbRDA", seq_along(result$eigenvalues))
  dimnames(result$sites) <- list(sites, axes)
  species <- NULL
  if (!given) {
    species <- result$species
    dimnames(species) <- list(column_names(y, ""), axes)
  }
  x <- cbind(partial$x, design$x)
  used <- colnames(x)[result$used]
  biplot <- result$biplot
  dimnames(biplot) <- list(used, axes)
  centroids <- NULL
  if (length(result$centroid_names) > 0) {
    centroids <- result$centroids
    dimnames(centroids) <- list(result$centroid_names, axes)
  }
  numeric_terms <- design$labels[vapply(design$labels, function(l) l %in% names(frame) && is.numeric(frame[[l]]),
                                        TRUE)]
  numeric_columns <- used[input$assign[result$used] %in% (length(partial$labels) + match(numeric_terms,
                                                                                          design$labels))]
  fitted_columns <- c(result$conditions_used, result$used)
  vegan <- dbrda_scores(result, run, n, sites, used, x[, fitted_columns, drop = FALSE],
                        length(result$conditions_used), design, factors)
  partial_fit <- length(partial$assign) > 0
  test_result <- dbrda_test_table(result, test$count)
  structure(list(species = species, sites = result$sites, biplot = biplot,
                 eigenvalues = stats::setNames(result$eigenvalues, axes),
                 unconstrained.eigenvalues = stats::setNames(result$unconstrained_eigenvalues,
                                                             result$unconstrained_names),
                 total.variance = result$total_variance, constrained.variance = result$constrained_variance,
                 conditional.variance = if (partial_fit) result$conditional_variance,
                 conditional.rank = if (partial_fit) result$condition_rank,
                 conditions = if (partial_fit) colnames(x)[result$conditions_used],
                 unconstrained.variance = result$unconstrained_variance,
                 r.squared = result$r_squared, adj.r.squared = result$adj_r_squared,
                 additive.constant = if (constant > 0) result$additive_constant,
                 divisor = result$divisor, distance = result$distance,
                 inertia = inertia_of(method, result$divisor, constant, sqrt.dist),
                 centroids = centroids, numeric.variables = numeric_columns, variables = used,
                 left.out = colnames(x)[result$left_out], test = test_result, call = call, vegan = vegan,
                 design = x[, fitted_columns, drop = FALSE], input = input, test.settings = test),
            class = "species_dbrda")
}

# The test's table as vegan's anova() of a dbrda names it: SumOfSqs, and
# the axes dbRDA1 ...
dbrda_test_table <- function(result, count) {
  test <- test_table(result, count)
  if (is.null(test))
    return(NULL)
  names(test)[names(test) == "Variance"] <- "SumOfSqs"
  rownames(test) <- sub("^RDA([0-9]+)$", "dbRDA\\1", rownames(test))
  test
}

# One run of the pipeline on a db-RDA's input (kept in the fit, so that
# anova() can test it again with other permutations).
run_species_dbrda <- function(input, test) {
  cpp_species_dbrda(input$species, input$distances, input$x, input$names, input$assign, input$labels,
                    input$levels, input$codes, as.integer(input$conditions), as.logical(input$condition_terms),
                    input$method, input$binary, input$sqrt.dist, input$constant, input$sites,
                    as.integer(test$count), test$matrix, match(test$by, test_kinds) - 1L, as.numeric(test$cutoff),
                    test$restrictions, test$seed, as.character(input$margin_terms), input$threads)
}

# vegan's add: FALSE, TRUE (Lingoes'), "lingoes" or "cailliez"; as the
# binding numbers them.
additive_constant <- function(add) {
  if (identical(add, FALSE)) return(0L)
  if (identical(add, TRUE)) return(1L)
  if (is.character(add) && length(add) == 1 && !is.na(add)) {
    at <- match(tolower(add), c("lingoes", "cailliez"))
    if (!is.na(at)) return(at)
  }
  stop("add: expected FALSE, TRUE, \"lingoes\" or \"cailliez\"", call. = FALSE)
}

# A dist object as the full matrix, refused as the command line refuses a
# file of distances: no missing or infinite value, none negative. (Its
# lower triangle makes it square and symmetric with a zero diagonal.)
given_distances <- function(x) {
  n <- attr(x, "Size")
  if (!is.numeric(x) || is.null(n) || length(x) != n * (n - 1) / 2)
    stop("the distances: expected a dist object, such as vegdist() or dist() makes", call. = FALSE)
  d <- as.matrix(x)
  storage.mode(d) <- "double"
  if (is.null(rownames(d)) || is.null(attr(x, "Labels")))
    dimnames(d) <- NULL
  bad <- which(!is.finite(d) | d < 0, arr.ind = TRUE)
  if (nrow(bad) > 0) {
    bad <- bad[order(bad[, 1], bad[, 2]), , drop = FALSE]
    i <- bad[1, 1]; j <- bad[1, 2]
    site <- if (is.null(rownames(d))) as.character(i) else sprintf("\"%s\"", rownames(d)[i])
    if (is.finite(d[i, j]))
      stop(sprintf("the distances: site %s: a negative distance in column %d; distances are never negative", site,
                   j), call. = FALSE)
    stop(sprintf("the distances: site %s, column %d: %s where a distance belongs", site, j,
                 if (is.na(d[i, j])) "NA" else format(d[i, j])), call. = FALSE)
  }
  if (n < 2)
    stop(sprintf("the distances are of %d site; a db-RDA needs at least 2", n), call. = FALSE)
  d
}

# What the inertia is, in vegan's words.
inertia_of <- function(method, divisor, constant, square_root) {
  name <- if (is.null(method) || !is.character(method)) "" else
    paste0(toupper(substring(method, 1, 1)), substring(method, 2), " ")
  paste0(if (divisor != 1) "mean ", c("", "Lingoes adjusted ", "Cailliez adjusted ")[constant + 1],
         if (!square_root) "squared ", name, "distance")
}

# vegan's scores of a db-RDA in scaling 0: the lc scores (the unit
# eigenvectors of the fitted Gower matrix G), the weighted sums G u /
# eigenvalue (in a partial model of G freed of the conditions), the
# biplot scores (the columns' correlations with the lc scores), the
# factor levels' centroids of the weighted sums, and the regression
# coefficients of the columns used, the conditions' first. G itself is
# the fitted matrix of a model that fits everything: one indicator column
# for every site but the first.
dbrda_scores <- function(result, run, n, sites, used, x, conditions, design, factors) {
  k <- length(result$eigenvalues)
  axes <- paste0("dbRDA", seq_len(k))
  lengths <- sqrt(abs(result$eigenvalues) * (n - 1))
  lc <- sweep(result$sites, 2, lengths, "/")
  saturated <- diag(n)[, -1, drop = FALSE]
  colnames(saturated) <- paste0("site", seq_len(n)[-1])
  every <- run(saturated, seq_len(n - 1), colnames(saturated), rep(list(character()), n - 1),
               rep(list(integer()), n - 1))
  g <- every$sites %*% (t(every$sites) * sign(every$eigenvalues)) / (n - 1)
  centred <- sweep(x, 2, colMeans(x))
  wa <- g %*% lc
  if (conditions > 0)
    wa <- qr.resid(qr(centred[, seq_len(conditions), drop = FALSE]), wa)
  wa <- sweep(wa, 2, result$eigenvalues, "/")
  dimnames(lc) <- dimnames(wa) <- list(sites, axes)
  biplot <- result$biplot
  dimnames(biplot) <- list(used, axes)
  names <- unlist(Map(function(term, levels) if (length(levels) > 0) paste0(term, levels), design$labels,
                      factors$levels), use.names = FALSE)
  centroids <- matrix(numeric(0), 0, k)
  for (t in seq_along(design$labels))
    if (length(factors$levels[[t]]) > 0) {
      level <- factor(factors$codes[[t]], seq_along(factors$levels[[t]]) - 1)
      centroids <- rbind(centroids, rowsum(wa, level) / as.vector(table(level)))
    }
  dimnames(centroids) <- list(names, axes)
  coefficients <- qr.coef(qr(centred), lc)
  dimnames(coefficients) <- list(colnames(x), axes)
  list(lc = lc, wa = wa, species = matrix(numeric(0), 0, k, dimnames = list(NULL, axes)), biplot = biplot,
       centroids = centroids, coefficients = coefficients,
       regression = coefficients * sqrt(colSums(centred^2)))
}
