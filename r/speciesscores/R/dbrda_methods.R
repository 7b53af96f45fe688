# vegan's methods for a species_dbrda fit. A db-RDA has no species axes:
# vegan's dbrda() gives no species scores, and the fit's species scores
# are the program's correlation scores of the species table with the
# fitted site scores, which no scaling changes.

print.species_dbrda <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("print", ...)
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("db-RDA of", nrow(x$sites), "sites", if (!is.null(x$species)) paste("and", nrow(x$species), "species"),
      "on", length(x$variables), "explanatory columns\n\n")
  total <- x$total.variance
  partial <- !is.null(x$conditional.variance)
  parts <- c(Total = total, Conditional = x$conditional.variance, Constrained = x$constrained.variance,
             Unconstrained = x$unconstrained.variance)
  free <- x$unconstrained.eigenvalues
  table <- cbind(Inertia = parts, Proportion = parts / total,
                 Rank = c(NA, if (partial) x$conditional.rank, length(x$eigenvalues), length(free)))
  # The real dimensions, as vegan's, only where some are imaginary.
  if (any(c(x$eigenvalues, free) < 0))
    table <- cbind(table, RealDims = c(NA, if (partial) NA, sum(x$eigenvalues > 0), sum(free > 0)))
  stats::printCoefmat(table, digits = digits, na.print = "", has.Pvalue = FALSE, cs.ind = 1:2, tst.ind = NULL,
                      zap.ind = 3:ncol(table))
  cat("Inertia is", x$inertia, "\n")
  cat("\nEigenvalues for constrained axes:\n")
  print(zapsmall(x$eigenvalues, digits))
  if (length(free) > 0) {
    cat("\nEigenvalues for unconstrained axes:\n")
    print(zapsmall(free[seq_len(if (length(free) > 16) 8 else length(free))], digits))
    if (length(free) > 16)
      cat("(Showing 8 of", length(free), "unconstrained eigenvalues)\n")
  }
  cat("\n")
  if (!is.null(x$additive.constant))
    cat("Constant added to distances:", x$additive.constant, "\n\n")
  print_test(x)
  invisible(x)
}

summary.species_dbrda <- function(object, scaling = "species", axes = 6, display = c("wa", "lc", "bp", "cn"),
                                  digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("summary", ...)
  summary.species_rda(object, scaling = scaling, axes = axes, display = display, digits = digits)
}

# The scores in a scaling as vegan's scores() of a dbrda gives them; "sp"
# gives the program's species scores (vegan's dbrda has none), unscaled.
scores.species_dbrda <- function(x, choices = c(1, 2), display = c("wa", "bp", "cn"), scaling = "species", const,
                                 correlation = FALSE, tidy = FALSE, ...) {
  refuse_extra("scores", ...)
  if (!missing(const))
    stop("const: the scores take vegan's own constant; leave const out", call. = FALSE)
  if (!identical(correlation, FALSE) || !identical(tidy, FALSE))
    stop(sprintf("%s: not supported for a db-RDA; leave it out", if (!identical(correlation, FALSE)) "correlation"
                 else "tidy"), call. = FALSE)
  keys <- display_keys(display)
  with_species <- "species" %in% keys
  if (with_species && is.null(x$species) && !"all" %in% display)
    stop("display: a db-RDA of given distances has no species scores, and vegan's dbrda() gives none", call. = FALSE)
  if (missing(choices))
    choices <- choices[choices <= ncol(x$vegan$lc)]
  check_axes(choices, colnames(x$vegan$lc))
  rest <- c(sites = "wa", constraints = "lc", biplot = "bp", regression = "reg",
            centroids = "cn")[setdiff(keys, "species")]
  out <- if (length(rest) > 0) scores.species_rda(x, choices = choices, display = unname(rest), scaling = scaling)
  if (!with_species || is.null(x$species))
    return(out)
  constant <- attr(out, "const") %||% attr(scaled_scores(x, scaling_number(scaling)), "const")
  if (!is.null(out) && !is.list(out))
    out <- stats::setNames(list(out), setdiff(names(rest), if (is.null(x$centroids)) "centroids"))
  out <- c(list(species = x$species[, choices, drop = FALSE]), out)
  if (length(out) == 1)
    out <- out[[1]]
  attr(out, "const") <- constant
  out
}

eigenvals.species_dbrda <- function(x, model = c("all", "unconstrained", "constrained"), ...)
  eigenvals.species_rda(x, model = model, ...)

RsquareAdj.species_dbrda <- function(x, ...) RsquareAdj.species_rda(x, ...)

plot.species_dbrda <- function(x, choices = c(1, 2), display = c("wa", "cn"), scaling = "species", type, xlim, ylim,
                               ...) {
  args <- list(x, choices = choices, display = display, scaling = scaling)
  if (!missing(type)) args$type <- type
  if (!missing(xlim)) args$xlim <- xlim
  if (!missing(ylim)) args$ylim <- ylim
  do.call(plot.species_rda, c(args, list(...)))
}

# The permutation test as vegan's anova() of a dbrda shows it, run as
# anova() of a species_rda fit runs it: on Gower's matrix of the fit's
# distances again.
anova.species_dbrda <- function(object, ..., permutations = NULL, by = NULL, seed = NULL, strata = NULL,
                                cutoff = NULL)
  anova.species_rda(object, ..., permutations = permutations, by = by, seed = seed, strata = strata,
                    cutoff = cutoff)
