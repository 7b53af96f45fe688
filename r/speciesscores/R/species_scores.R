species_scores <- function(species, fitted, ...) UseMethod("species_scores")

species_scores.default <- function(species, fitted, source = c("rda", "canoco3", "canoco4"),
                                   threads = NULL, ...) {
  source <- match.arg(source)
  y <- numeric_table(species, "species")
  z <- numeric_table(fitted, "fitted")
  if (nrow(y) != nrow(z))
    stop(sprintf("species has %d sites, fitted has %d", nrow(y), nrow(z)), call. = FALSE)
  if (nrow(y) < 2)
    stop(sprintf("species and fitted have %d site; the scores need at least 2", nrow(y)), call. = FALSE)
  check_site_names(set_row_names(species), set_row_names(fitted), "fitted")
  scores <- cpp_species_scores(y, z, column_names(z, "axis"), match(source, c("rda", "canoco3", "canoco4")),
                               thread_count(threads))
  dimnames(scores) <- list(column_names(y, ""), column_names(z, "axis"))
  scores
}

# The species scores of one of vegan's RDA models: its fitted site scores
# rebuilt as the fitted values of its centred species data times its
# scaling-0 species scores.
species_scores.rda <- function(species, fitted, ...) {
  mod <- species
  if (inherits(mod, c("capscale", "dbrda")) || !inherits(mod, "rda"))
    stop("species_scores() takes vegan's rda models, not ", class(mod)[1], " models", call. = FALSE)
  if (!is.null(mod$pCCA))
    stop("species_scores() takes no partial models (Condition() in the formula)", call. = FALSE)
  if (identical(mod$inertia, "correlations"))
    stop("species_scores() takes no models of scaled species (scale = TRUE)", call. = FALSE)
  if (is.null(mod$CCA) || is.null(mod$Ybar))
    stop("species_scores() needs a constrained model fitted by vegan 2.5 or later", call. = FALSE)
  n <- nrow(mod$Ybar)
  centred <- mod$Ybar * sqrt(n - 1)
  k <- length(mod$CCA$eig)
  u <- vegan::scores(mod, display = "species", scaling = 0, choices = seq_len(k))
  fitted_values <- qr.fitted(mod$CCA$QR, centred)
  species_scores.default(centred, fitted_values %*% u, source = "rda", ...)
}

species_scores.cca <- function(species, fitted, ...)
  stop("species_scores() takes vegan's rda models, not ", class(species)[1], " models", call. = FALSE)

# The number of threads: NULL for every CPU the process may use.
thread_count <- function(threads) {
  if (is.null(threads)) return(0L)
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 1)
    stop("threads: expected a whole number of at least 1, or NULL", call. = FALSE)
  as.integer(threads)
}

# A table of numbers as a numeric matrix; its first fault is refused as
# the command line refuses it, with the place as R sees it.
numeric_table <- function(x, what) {
  if (is.data.frame(x)) {
    for (j in seq_along(x))
      if (!is.numeric(x[[j]]))
        stop(sprintf("%s: column \"%s\" is not numeric", what, names(x)[j]), call. = FALSE)
    m <- as.matrix(x)
  } else if (is.matrix(x) && is.numeric(x)) {
    m <- x
  } else {
    stop(sprintf("%s: expected a numeric matrix or a data frame of numbers", what), call. = FALSE)
  }
  storage.mode(m) <- "double"
  bad <- which(!is.finite(m), arr.ind = TRUE)
  if (nrow(bad) > 0) {
    bad <- bad[order(bad[, 1], bad[, 2]), , drop = FALSE]
    i <- bad[1, 1]; j <- bad[1, 2]
    kind <- if (is.na(m[i, j])) "NA" else format(m[i, j])
    stop(sprintf("%s: row %d, column \"%s\": %s where a number belongs", what, i,
                 column_names(m, "")[j], kind), call. = FALSE)
  }
  if (ncol(m) < 1)
    stop(sprintf("%s has no column", what), call. = FALSE)
  m
}

column_names <- function(m, prefix) {
  names <- colnames(m)
  if (is.null(names)) paste0(prefix, seq_len(ncol(m))) else names
}

# Row names that were set: not a data frame's automatic 1, 2, ...
set_row_names <- function(x) {
  if (is.data.frame(x) && .row_names_info(x) < 0) return(NULL)
  rownames(x)
}

check_site_names <- function(species_sites, other_sites, what) {
  if (is.null(species_sites) || is.null(other_sites)) return(invisible())
  mismatch <- cpp_site_mismatch(as.character(species_sites), as.character(other_sites))
  if (length(mismatch) == 0) return(invisible())
  r <- mismatch[1]
  stop(sprintf("%s: row %d is site \"%s\" where species has \"%s\"%s", what, r, other_sites[r],
               species_sites[r],
               if (mismatch[2] == 1) ": the tables list their sites in different orders"
               else ": the tables hold different sites"), call. = FALSE)
}
