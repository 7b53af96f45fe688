# vegan's methods for a species_scan fit, those of a species_rda fit that
# a scan has what for: the scan keeps no genotypes, so the sites have no
# weighted sums of the loci, and there are no fitted values or residuals
# to give.

print.species_scan <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("print", ...)
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  counts <- x$counts
  cat("RDA scan of", nrow(x$sites), "individuals and", nrow(x$species), "loci on", length(x$variables),
      "explanatory columns\n")
  cat(sprintf("Loci: %.0f read, %.0f kept (dropped: %.0f missing, %.0f MAF, %.0f no variation), %.0f genotypes imputed\n\n",
              counts$read, counts$kept, counts$dropped_missing, counts$dropped_maf, counts$dropped_no_variation,
              counts$genotypes_imputed))
  stats::printCoefmat(variance_table(x), digits = digits, na.print = "")
  cat("Inertia is variance\n\n")
  cat("Eigenvalues for constrained axes:\n")
  print(zapsmall(x$eigenvalues, digits))
  o <- x$outliers
  if (!is.null(o)) {
    cat("\nOutlier loci on the first ", o$axes, if (o$axes == 1) " axis: " else " axes: ", o$count,
        if (o$rule == "sd") sprintf(" beyond %s standard deviations", format(o$sd))
        else sprintf(" with q below %s (lambda %s)", format(o$fdr), format(o$lambda, digits = digits)),
        "\n", sep = "")
  }
  if (!is.null(x$test))
    cat("\n")
  print_test(x)
  invisible(x)
}

# The sites' scores of a scan are their linear combinations ("lc"):
# vegan's default "wa" would need every locus's genotypes again.
summary.species_scan <- function(object, scaling = "species", axes = 6, display = c("sp", "lc", "bp", "cn"),
                                 digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("summary", ...)
  out <- summary.species_rda(object, scaling = scaling, axes = axes, display = display, digits = digits)
  class(out) <- c("summary.species_scan", class(out))
  out
}

# A scan's loci run to the millions: the first and last six of each table
# of scores unless asked otherwise.
print.summary.species_scan <- function(x, digits = x$digits, head = 6, tail = head, ...) {
  refuse_extra("print", ...)
  print.summary.species_rda(x, digits = digits, head = head, tail = tail)
}

scores.species_scan <- function(x, choices = c(1, 2), display = c("sp", "lc", "bp", "cn"), scaling = "species",
                                const, correlation = FALSE, tidy = FALSE, ...) {
  refuse_extra("scores", ...)
  if (!missing(const))
    stop("const: the scores take vegan's own constant; leave const out", call. = FALSE)
  keys <- display_keys(display)
  if ("sites" %in% keys && !"all" %in% display)
    stop("display: a scan's sites have no weighted sums (\"wa\"), which would take every locus's genotypes again; use \"lc\"",
         call. = FALSE)
  if (missing(choices))
    choices <- choices[choices <= ncol(x$vegan$lc)]
  shown <- c(species = "sp", constraints = "lc", biplot = "bp", regression = "reg",
             centroids = "cn")[setdiff(keys, "sites")]
  scores.species_rda(x, choices = choices, display = unname(shown), scaling = scaling, correlation = correlation,
                     tidy = tidy)
}

coef.species_scan <- function(object, norm = FALSE, ...) coef.species_rda(object, norm = norm, ...)

eigenvals.species_scan <- function(x, model = c("all", "unconstrained", "constrained"), ...)
  eigenvals.species_rda(x, model = model, ...)

RsquareAdj.species_scan <- function(x, ...) RsquareAdj.species_rda(x, ...)

# vegan's diagram of the loci and the sites' lc scores, or the program's
# biplot (style = "program"), which takes no display or scaling.
plot.species_scan <- function(x, choices = c(1, 2), display = c("sp", "lc", "cn"), scaling = "species", type, xlim,
                              ylim, style = c("vegan", "program"), ...) {
  style <- match.arg(style)
  args <- list(x, choices = choices, style = style)
  if (style == "vegan" || !missing(display)) args$display <- display
  if (style == "vegan" || !missing(scaling)) args$scaling <- scaling
  if (!missing(type)) args$type <- type
  if (!missing(xlim)) args$xlim <- xlim
  if (!missing(ylim)) args$ylim <- ylim
  do.call(plot.species_rda, c(args, list(...)))
}

fitted.species_scan <- function(object, ...)
  stop("fitted(): a scan keeps no genotypes, so it has no fitted values to give", call. = FALSE)

residuals.species_scan <- function(object, ...)
  stop("residuals(): a scan keeps no genotypes, so it has no residuals to give", call. = FALSE)

# The scan tested again, the file read again, as anova() of a species_rda
# fit tests it.
anova.species_scan <- function(object, ..., permutations = NULL, by = NULL, seed = NULL, cutoff = NULL)
  anova.species_rda(object, ..., permutations = permutations, by = by, seed = seed, cutoff = cutoff)
