# The companions of vegan's rda results, for species_rda fits: each gives
# what vegan's gives for the same model.

RsquareAdj.species_rda <- function(x, ...) {
  refuse_extra("RsquareAdj", ...)
  list(r.squared = x$r.squared, adj.r.squared = x$adj.r.squared)
}

# vegan's eigenvals(): the constrained axes' eigenvalues, then the
# unconstrained ones (the residuals' PC1 ...), or either alone.
eigenvals.species_rda <- function(x, model = c("all", "unconstrained", "constrained"), ...) {
  refuse_extra("eigenvals", ...)
  if (!is.character(model) || anyNA(model) || !all(model %in% c("all", "unconstrained", "constrained")))
    stop("model: expected \"all\", \"unconstrained\" or \"constrained\"", call. = FALSE)
  model <- match.arg(model)
  values <- switch(model, all = c(x$eigenvalues, x$unconstrained.eigenvalues),
                   constrained = x$eigenvalues, unconstrained = x$unconstrained.eigenvalues)
  structure(values, class = "eigenvals")
}

# The regression coefficients of the centred design columns for the lc
# scores in scaling 0; norm = TRUE: each times its column's centred norm.
coef.species_rda <- function(object, norm = FALSE, ...) {
  refuse_extra("coef", ...)
  if (!is.logical(norm) || length(norm) != 1 || is.na(norm))
    stop("norm: expected TRUE or FALSE", call. = FALSE)
  if (norm) object$vegan$regression else object$vegan$coefficients
}

# The species table as the RDA took it: transformed, each species centred
# and, with scale = TRUE, scaled to unit variance; with its means and
# standard deviations, to give values back in the table's own units.
response_of <- function(object) {
  y <- object$input$species
  y <- switch(object$transform, none = y, hellinger = sqrt(y / rowSums(y)), chord = y / sqrt(rowSums(y^2)))
  means <- colMeans(y)
  sds <- if (object$scale) apply(y, 2, stats::sd) else rep(1, ncol(y))
  centred <- sweep(sweep(y, 2, means), 2, sds, "/")
  dimnames(centred) <- list(rownames(object$vegan$lc), rownames(object$species))
  list(centred = centred, means = means, sds = sds)
}

# The constrained part of the centred table: the lc scores of every axis
# times their length sqrt((n - 1) eigenvalue), on the species axes.
constrained_part <- function(object) {
  v <- object$vegan
  n <- nrow(v$lc)
  length <- sqrt((n - 1) * unname(object$eigenvalues))
  part <- sweep(v$lc, 2, length, "*") %*% t(v$species)
  dimnames(part) <- list(rownames(v$lc), rownames(v$species))
  part
}

# The part of the centred table the conditions explain (NULL without
# conditions): its fitted values on the conditions' centred columns.
conditional_part <- function(object, centred) {
  k <- length(object$conditions)
  if (k == 0)
    return(NULL)
  z <- object$design[, seq_len(k), drop = FALSE]
  qr.fitted(qr(sweep(z, 2, colMeans(z))), centred)
}

# vegan's fitted values: of the constraints ("CCA"), of the conditions
# ("pCCA") or the residuals ("CA"); "response" in the table's units with
# the species means added, "working" centred (and scaled) and divided by
# sqrt(n - 1).
fitted.species_rda <- function(object, model = c("CCA", "CA", "pCCA"), type = c("response", "working"), ...) {
  refuse_extra("fitted", ...)
  if (identical(model, "pCCA") && is.null(object$conditions))
    stop("model: the fit has no conditions; use \"CCA\" or \"CA\"", call. = FALSE)
  model <- match.arg(model)
  type <- match.arg(type)
  r <- response_of(object)
  part <- switch(model,
                 CCA = constrained_part(object),
                 pCCA = conditional_part(object, r$centred),
                 CA = r$centred - constrained_part(object) -
                   (conditional_part(object, r$centred) %||% 0))
  dimnames(part) <- dimnames(r$centred)
  if (type == "working")
    return(part / sqrt(nrow(part) - 1))
  sweep(sweep(part, 2, r$sds, "*"), 2, r$means, "+")
}

residuals.species_rda <- function(object, type = c("response", "working"), ...) {
  refuse_extra("residuals", ...)
  fitted.species_rda(object, model = "CA", type = type)
}

# The permutation test as vegan's anova() of an rda (or, of a
# species_dbrda fit, a dbrda) shows it. The fit's
# own test when it has one and nothing else is asked; otherwise the test
# is run, on the fit's tables again, with what is given and the fit's own
# settings for the rest (999 permutations when the fit had no test). The
# fit's strata carry over unless strata or a how() of permutations are
# given; its cutoff only to another test by axis.
anova.species_rda <- function(object, ..., permutations = NULL, by = NULL, seed = NULL, strata = NULL,
                              cutoff = NULL) {
  others <- list(...)
  db <- inherits(object, "species_dbrda")
  if (length(others) > 0) {
    if (any(vapply(others, function(o) inherits(o, c("species_rda", "species_dbrda", "species_scan", "cca")), TRUE)))
      stop(sprintf("anova() of a %s fit tests one fit; comparing fits is not supported", class(object)[1]),
           call. = FALSE)
    refuse_extra("anova", ...)
  }
  settings <- object$test.settings
  test <- object$test
  asked <- !is.null(permutations) || !is.null(seed) || !is.null(strata) || !is.null(cutoff) ||
    (!is.null(by) && !identical(by, settings$by))
  if (is.null(test) || asked) {
    if (is.null(permutations))
      permutations <- if (is.null(test)) 999 else settings$permutations
    strata_name <- "strata"
    if (is.null(strata) && !inherits(permutations, "how")) {
      strata <- settings$strata
      strata_name <- settings$strata_name
    }
    by <- by %||% settings$by
    if (is.null(cutoff) && identical(by, "axis") && identical(settings$by, "axis"))
      cutoff <- settings$cutoff_given
    settings <- test_settings(list(permutations = permutations, by = by, cutoff = cutoff, strata = strata,
                                   strata_name = strata_name, seed = seed %||% settings$seed), settings$keep)
    if (settings$count == 0)
      stop("permutations: anova() needs at least 1 permutation", call. = FALSE)
    test <- if (db) dbrda_test_table(run_species_dbrda(object$input, settings), settings$count) else
      if (inherits(object, "species_scan")) test_table(run_species_scan(object$input, settings), settings$count) else
      test_table(run_species_rda(object$input, settings), settings$count)
  }
  heading <- c(paste0("Permutation test for ", if (db) "dbrda" else "rda", " under reduced model\n",
                      c(model = "", margin = "Marginal effects of terms\n",
                        terms = "Terms added sequentially (first to last)\n",
                        axis = "Forward tests for axes\n")[[settings$by]],
                      settings$description, "Number of permutations: ", attr(test, "permutations"), "\n"),
               paste0("Model: ", paste(deparse(object$call), collapse = "\n")))
  structure(test, heading = heading, class = c("anova", "data.frame"))
}

# vegan's vif.cca() is no generic: this one takes species_rda fits and
# hands any other model to vegan's. The variance inflation factors of the
# design's columns used: the diagonal of their inverse correlation matrix.
vif.cca <- function(object) {
  if (!inherits(object, "species_rda")) {
    if (!requireNamespace("vegan", quietly = TRUE))
      stop("vif.cca() of a ", class(object)[1], " model needs the vegan package", call. = FALSE)
    return(vegan::vif.cca(object))
  }
  diag(solve(stats::cor(object$design)))
}
