# A genome scan: the RDA of the loci of a genotype file on the
# individuals' explanatory variables, the file read in C++ a chunk of loci
# at a time (nothing of individuals x loci is ever held in R), the loci
# coming back as a data frame and the model as a fit with the methods of a
# species_rda fit that apply to it.

genotype_formats <- c("lfmm", "geno", "raw", "bed", "vcf")
imputations <- c("none", "mean", "median", "mode")

# A number given once, or NULL; `check` says whether it is in range.
optional_number <- function(value, what, expected, check = function(v) TRUE) {
  if (is.null(value))
    return(NA_real_)
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || !is.finite(value) || !check(value))
    stop(sprintf("%s: expected %s", what, expected), call. = FALSE)
  as.numeric(value)
}

species_scan <- function(genotypes, env, condition = NULL, impute = "none", min_maf = NULL, max_missing = NULL,
                         outliers = NULL, outliers_sd = NULL, fdr = NULL, permutations = 0,
                         by = c("model", "margin", "terms", "axis"), cutoff = 1, seed = 1, threads = NULL,
                         format = NULL, ...) {
  refuse_others(..., what = "species_scan")
  call <- match.call()
  call[[1]] <- as.name("species_scan")
  if (!is.character(genotypes) || length(genotypes) != 1 || is.na(genotypes) || !nzchar(genotypes))
    stop("genotypes: expected the name of a genotype file (.lfmm, .geno, .raw, .bed, .vcf, .vcf.gz)", call. = FALSE)
  format_code <- -1L
  if (!is.null(format)) {
    if (!is.character(format) || length(format) != 1 || is.na(format) || !tolower(format) %in% genotype_formats)
      stop(sprintf("format: expected %s", paste0("\"", genotype_formats, "\"", collapse = ", ")), call. = FALSE)
    format_code <- match(tolower(format), genotype_formats) - 1L
  }
  if (!is.character(impute) || length(impute) != 1 || is.na(impute) || !impute %in% imputations)
    stop("impute: expected \"none\", \"mean\", \"median\" or \"mode\"", call. = FALSE)
  min_maf <- optional_number(min_maf, "min_maf", "a minor allele frequency from 0 to 0.5",
                             function(v) v >= 0 && v <= 0.5)
  max_missing <- optional_number(max_missing, "max_missing", "a fraction from 0 to 1", function(v) v >= 0 && v <= 1)
  axes <- optional_number(outliers, "outliers", "a number of axes from 1", function(v) v >= 1 && v == round(v))
  if (is.na(axes) && (!is.null(outliers_sd) || !is.null(fdr)))
    stop(sprintf("%s: only with outliers", if (!is.null(outliers_sd)) "outliers_sd" else "fdr"), call. = FALSE)
  sd <- optional_number(outliers_sd, "outliers_sd", "a positive number of standard deviations", function(v) v > 0)
  if (!is.na(sd) && !is.null(fdr))
    stop("fdr: not with outliers_sd, whose loci have no q values", call. = FALSE)
  q <- optional_number(fdr, "fdr", "a q value above 0 and at most 1", function(v) v > 0 && v <= 1)
  if (is.matrix(env))
    env <- as.data.frame(env)
  if (!is.data.frame(env))
    stop("env: expected a data frame of the individuals' explanatory variables, a row each", call. = FALSE)
  model <- scan_model(env, condition)
  n <- nrow(env)
  test <- test_settings(list(permutations = permutations, by = by, cutoff = if (!missing(cutoff)) cutoff,
                             strata = NULL, strata_name = "strata", seed = seed), rep(TRUE, n))
  input <- c(model, list(path = path.expand(genotypes), format = format_code,
                         impute = match(impute, imputations) - 1L, min_maf = min_maf, max_missing = max_missing,
                         outliers = if (is.na(axes)) 0L else as.integer(axes), outliers_sd = sd,
                         fdr = if (is.na(q)) 0.05 else q, threads = thread_count(threads)))
  result <- run_species_scan(input, test)
  for (note in result$notes)
    warning(note, call. = FALSE)
  scan_fit(result, input, test, call, genotypes)
}

# The design of a scan: env's columns the constraints, less those of a
# condition given as a formula or as column names of env; a condition
# given as a data frame or matrix holds covariables of its own, a row an
# individual. The conditions' columns come first, as species_rda() puts
# them.
scan_model <- function(env, condition) {
  sites <- set_row_names(env)
  covariables <- NULL
  if (is.null(condition)) {
    conditions_rhs <- NULL
  } else if (inherits(condition, "formula")) {
    if (length(condition) != 2)
      stop("condition: expected a one-sided formula such as ~ PC1 + PC2, column names or a data frame",
           call. = FALSE)
    conditions_rhs <- stats::terms(condition, data = env)
  } else if (is.character(condition)) {
    if (length(condition) == 0 || anyNA(condition))
      stop("condition: expected column names of env, such as c(\"PC1\", \"PC2\")", call. = FALSE)
    missing_column <- setdiff(condition, names(env))
    if (length(missing_column) > 0)
      stop(sprintf("condition: env has no column \"%s\"", missing_column[1]), call. = FALSE)
    conditions_rhs <- stats::terms(stats::reformulate(sprintf("`%s`", condition)), data = env)
  } else if (is.data.frame(condition) || is.matrix(condition)) {
    covariables <- as.data.frame(condition)
    if (nrow(covariables) != nrow(env))
      stop(sprintf("condition has %d rows, env has %d", nrow(covariables), nrow(env)), call. = FALSE)
    twice <- intersect(names(covariables), names(env))
    if (length(twice) > 0)
      stop(sprintf("condition: \"%s\" repeats a column of env; a column is either a condition or a variable",
                   twice[1]), call. = FALSE)
    named <- set_row_names(covariables)
    mismatch <- if (!is.null(sites) && !is.null(named)) cpp_site_mismatch(sites, as.character(named))
    if (length(mismatch) > 0)
      stop(sprintf("condition: row %d is individual \"%s\" where env has \"%s\"%s", mismatch[1],
                   named[mismatch[1]], sites[mismatch[1]],
                   if (mismatch[2] == 1) ": the tables list their individuals in different orders"
                   else ": the tables hold different individuals"), call. = FALSE)
    sites <- sites %||% set_row_names(covariables)
    conditions_rhs <- stats::terms(~ ., data = covariables)
  } else {
    stop("condition: expected a one-sided formula such as ~ PC1 + PC2, column names or a data frame",
         call. = FALSE)
  }
  in_condition <- if (is.null(covariables) && !is.null(conditions_rhs)) all.vars(conditions_rhs) else character()
  constraints <- env[, setdiff(names(env), in_condition), drop = FALSE]
  if (ncol(constraints) == 0)
    stop("env: no explanatory variable beside the conditions", call. = FALSE)
  rhs <- stats::terms(~ ., data = constraints)
  frame <- stats::model.frame(rhs, data = constraints, na.action = NULL)
  no_missing(frame)
  condition_frame <- NULL
  if (!is.null(conditions_rhs)) {
    condition_frame <- stats::model.frame(conditions_rhs, data = covariables %||% env, na.action = NULL)
    no_missing(condition_frame, if (is.null(covariables)) "env" else "condition")
  }
  design <- design_part(rhs, frame)
  if (ncol(design$x) == 0)
    stop("env: no explanatory variable", call. = FALSE)
  partial <- design_part(conditions_rhs, condition_frame)
  factors <- factor_terms(design$labels, frame)
  x <- cbind(partial$x, design$x)
  list(x = unname(x), names = colnames(x), assign = as.integer(c(partial$assign, design$assign +
                                                                   length(partial$labels))),
       labels = c(partial$labels, design$labels),
       levels = c(lapply(partial$labels, function(l) character()), factors$levels),
       codes = c(lapply(partial$labels, function(l) integer()), factors$codes),
       conditions = length(partial$assign),
       condition_terms = seq_along(c(partial$labels, design$labels)) <= length(partial$labels),
       numeric_terms = design$labels[vapply(design$labels, function(l) l %in% names(frame) && is.numeric(frame[[l]]),
                                            TRUE)],
       constraint_labels = design$labels, sites = as.character(sites %||% character()),
       margin_terms = stats::drop.scope(rhs), design_x = x)
}

# One run of the pipeline on a scan's input (kept in the fit, so that
# anova() can test it again with other permutations).
run_species_scan <- function(input, test) {
  cpp_species_scan(input$path, input$format, input$x, input$names, input$assign, input$labels, input$levels,
                   input$codes, as.integer(input$conditions), as.logical(input$condition_terms), input$sites,
                   input$impute, input$min_maf, input$max_missing, input$outliers, input$outliers_sd, input$fdr,
                   as.integer(test$count), test$matrix, match(test$by, test_kinds) - 1L, as.numeric(test$cutoff),
                   test$restrictions, test$seed, as.character(input$margin_terms), input$threads)
}

# The fit of a scan, as species_rda() makes its fit: the program's species
# scores of the loci, the site scores, the biplot scores of the design
# columns used, vegan's scores in scaling 0 (without weighted sums), and
# the loci's data frame with the columns of the command line's --loci.
scan_fit <- function(result, input, test, call, genotypes) {
  k <- length(result$eigenvalues)
  axes <- paste0("RDA", seq_len(k))
  loci <- result$loci
  sites <- if (length(input$sites) > 0) input$sites else if (length(result$samples) > 0) result$samples else
    as.character(seq_len(nrow(input$x)))
  dimnames(result$species) <- list(loci$locus, axes)
  dimnames(result$sites) <- list(sites, axes)
  used <- input$names[result$used]
  biplot <- result$biplot
  dimnames(biplot) <- list(used, axes)
  constraint_offset <- length(input$labels) - length(input$constraint_labels)
  numeric_columns <- used[input$assign[result$used] %in%
                            (constraint_offset + match(input$numeric_terms, input$constraint_labels))]
  centroids <- NULL
  if (length(result$centroid_names) > 0) {
    centroids <- result$centroids
    dimnames(centroids) <- list(result$centroid_names, axes)
  }
  fitted_columns <- c(result$conditions_used, result$used)
  vegan <- vegan_scores(result, sites, loci$locus, used, input$design_x[, fitted_columns, drop = FALSE], axes,
                        input$levels, input$labels, length(result$conditions_used))
  loadings <- loci$loadings
  colnames(loadings) <- axes
  scores <- result$species
  colnames(scores) <- paste0("score_", axes)
  frame <- data.frame(locus = loci$locus, chromosome = loci$chromosome, position = loci$position,
                      stringsAsFactors = FALSE)
  frame <- cbind(frame, as.data.frame(loadings), as.data.frame(unname(scores)))
  names(frame) <- c("locus", "chromosome", "position", axes, paste0("score_", axes))
  outliers <- NULL
  if (!is.null(loci$outlier)) {
    frame$distance <- loci$distance
    frame$p <- loci$p
    frame$q <- loci$q
    frame$outlier <- loci$outlier
    outliers <- list(rule = if (is.na(input$outliers_sd)) "mahalanobis" else "sd", axes = input$outliers,
                     lambda = if (is.na(loci$lambda)) NULL else loci$lambda,
                     fdr = if (is.na(input$outliers_sd)) input$fdr, sd = if (!is.na(input$outliers_sd)) input$outliers_sd,
                     count = loci$count)
  }
  partial_fit <- input$conditions > 0
  structure(list(species = result$species, sites = result$sites, biplot = biplot,
                 eigenvalues = stats::setNames(result$eigenvalues, axes),
                 unconstrained.eigenvalues = stats::setNames(numeric(0), character(0)),
                 total.variance = result$total_variance, constrained.variance = result$constrained_variance,
                 conditional.variance = if (partial_fit) result$conditional_variance,
                 conditional.rank = if (partial_fit) result$condition_rank,
                 conditions = if (partial_fit) input$names[result$conditions_used],
                 r.squared = result$r_squared, adj.r.squared = result$adj_r_squared,
                 centroids = centroids, numeric.variables = numeric_columns, variables = used,
                 left.out = input$names[result$left_out], test = test_table(result, test$count),
                 loci = frame, outliers = outliers, counts = result$counts, genotypes = genotypes,
                 transform = "none", scale = FALSE, call = call, vegan = vegan,
                 design = input$design_x[, fitted_columns, drop = FALSE], sites.all = sites, input = input,
                 test.settings = test),
            class = "species_scan")
}
