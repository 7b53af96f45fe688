# The distance-based RDA of a species table's distances, or of distances
# given as a dist object, in vegan's style:
# species_dbrda(dune ~ A1 + Management, data = dune.env, distance = "bray").
species_dbrda <- function(formula, data = NULL, distance = "bray", binary = FALSE, sqrt.dist = FALSE, add = FALSE,
                          permutations = 0, threads = NULL, ...) {
  refuse_others(..., what = "species_dbrda")
  call <- match.call()
  call[[1]] <- as.name("species_dbrda")
  if (!inherits(formula, "formula") || length(formula) != 3)
    stop("formula: expected a formula such as dune ~ A1 + Management", call. = FALSE)
  environment <- environment(formula)
  lhs <- eval(formula[[2]], if (is.null(data)) environment else data, environment)
  parts <- model_parts(formula, data)
  if (!is.null(parts$conditions))
    stop("formula: a partial distance-based RDA (Condition()) is not supported yet", call. = FALSE)
  # The tests of a db-RDA permute the sites of Gower's matrix, which the
  # pipeline does not do yet: a test is refused, never left out.
  if (!identical(permutations, 0) && !identical(permutations, 0L))
    stop("permutations: permutation tests of a distance-based RDA are not supported yet; leave permutations out",
         call. = FALSE)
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
  if (nrow(frame) != n)
    stop(sprintf("%s has %d sites, env has %d", if (given) "the distances" else "species", n, nrow(frame)),
         call. = FALSE)
  for (name in names(frame)) {
    bad <- which(is.na(frame[[name]]))
    if (length(bad) > 0)
      stop(sprintf("env: row %d, column \"%s\": NA where a value belongs", bad[1], name), call. = FALSE)
  }
  env_sites <- if (is.null(data)) NULL else set_row_names(data)
  check_site_names(sites, env_sites, "env")
  if (is.null(sites)) sites <- env_sites
  if (is.null(sites)) sites <- as.character(seq_len(n))
  design <- design_part(parts$constraints, frame)
  if (ncol(design$x) == 0)
    stop("env: no explanatory variable", call. = FALSE)
  factors <- factor_terms(design$labels, frame)
  run <- function(x, assign, labels, levels, codes)
    cpp_species_dbrda(y, d, unname(x), colnames(x), as.integer(assign), labels, levels, codes,
                      if (given) "" else tolower(distance), binary, sqrt.dist, constant, as.character(sites),
                      thread_count(threads))
  result <- run(design$x, design$assign, design$labels, factors$levels, factors$codes)
  for (note in result$notes)
    warning(note, call. = FALSE)
  axes <- paste0("dbRDA", seq_along(result$eigenvalues))
  dimnames(result$sites) <- list(sites, axes)
  species <- NULL
  if (!given) {
    species <- result$species
    dimnames(species) <- list(column_names(y, ""), axes)
  }
  used <- colnames(design$x)[result$used]
  biplot <- result$biplot
  dimnames(biplot) <- list(used, axes)
  centroids <- NULL
  if (length(result$centroid_names) > 0) {
    centroids <- result$centroids
    dimnames(centroids) <- list(result$centroid_names, axes)
  }
  numeric_terms <- design$labels[vapply(design$labels, function(l) l %in% names(frame) && is.numeric(frame[[l]]),
                                        TRUE)]
  numeric_columns <- used[design$assign[result$used] %in% match(numeric_terms, design$labels)]
  vegan <- dbrda_scores(result, run, n, sites, used, design, factors)
  structure(list(species = species, sites = result$sites, biplot = biplot,
                 eigenvalues = stats::setNames(result$eigenvalues, axes),
                 unconstrained.eigenvalues = stats::setNames(result$unconstrained_eigenvalues,
                                                             result$unconstrained_names),
                 total.variance = result$total_variance, constrained.variance = result$constrained_variance,
                 unconstrained.variance = result$unconstrained_variance,
                 r.squared = result$r_squared, adj.r.squared = result$adj_r_squared,
                 additive.constant = if (constant > 0) result$additive_constant,
                 divisor = result$divisor, distance = result$distance,
                 inertia = inertia_of(method, result$divisor, constant, sqrt.dist),
                 centroids = centroids, numeric.variables = numeric_columns, variables = used,
                 left.out = colnames(design$x)[result$left_out], call = call, vegan = vegan,
                 design = design$x[, result$used, drop = FALSE]),
            class = "species_dbrda")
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
# eigenvalue, the biplot scores (the columns' correlations with the lc
# scores), the factor levels' centroids of the weighted sums, and the
# regression coefficients. G itself is the fitted matrix of a model that
# fits everything: one indicator column for every site but the first.
dbrda_scores <- function(result, run, n, sites, used, design, factors) {
  k <- length(result$eigenvalues)
  axes <- paste0("dbRDA", seq_len(k))
  lengths <- sqrt(abs(result$eigenvalues) * (n - 1))
  lc <- sweep(result$sites, 2, lengths, "/")
  saturated <- diag(n)[, -1, drop = FALSE]
  colnames(saturated) <- paste0("site", seq_len(n)[-1])
  every <- run(saturated, seq_len(n - 1), colnames(saturated), rep(list(character()), n - 1),
               rep(list(integer()), n - 1))
  g <- every$sites %*% (t(every$sites) * sign(every$eigenvalues)) / (n - 1)
  wa <- sweep(g %*% lc, 2, result$eigenvalues, "/")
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
  x <- design$x[, result$used, drop = FALSE]
  centred <- sweep(x, 2, colMeans(x))
  coefficients <- qr.coef(qr(centred), lc)
  dimnames(coefficients) <- list(colnames(x), axes)
  list(lc = lc, wa = wa, species = matrix(numeric(0), 0, k, dimnames = list(NULL, axes)), biplot = biplot,
       centroids = centroids, coefficients = coefficients,
       regression = coefficients * sqrt(colSums(centred^2)))
}
