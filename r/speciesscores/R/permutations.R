# The permutation test's settings, as vegan's rda() and anova() take
# them: how many permutations (a number, a shuffleSet() matrix, or
# permute's how()), which test (by), the cutoff of a test by axis, blocks
# (strata) and the seed; translated into what the pipeline takes.

test_kinds <- c("model", "margin", "terms", "axis")

# asked: permutations, by, cutoff (NULL: not given), strata, strata_name
# (how the heading names the blocks) and seed; keep: the sites of the
# tables the fit keeps, from kept_sites(). Strata, blocks and plots may
# give a value for every site of the tables or for every site kept.
test_settings <- function(asked, keep) {
  by <- asked$by
  if (identical(by, test_kinds))
    by <- "model"
  if (!is.character(by) || length(by) != 1 || is.na(by) || !by %in% test_kinds)
    stop("by: expected \"model\", \"margin\", \"terms\" or \"axis\"", call. = FALSE)
  cutoff <- asked$cutoff
  if (!is.null(cutoff)) {
    if (by != "axis")
      stop("cutoff: only with by = \"axis\"", call. = FALSE)
    if (!is.numeric(cutoff) || length(cutoff) != 1 || is.na(cutoff) || cutoff <= 0 || cutoff > 1)
      stop("cutoff: expected a p value above 0 and at most 1", call. = FALSE)
  }
  design <- permutation_design(asked$permutations, asked$strata, asked$strata_name %||% "strata", keep)
  c(design, list(by = by, cutoff = cutoff %||% 1, cutoff_given = cutoff, seed = seed_as_text(asked$seed),
                 permutations = asked$permutations, strata = asked$strata, strata_name = asked$strata_name,
                 keep = keep))
}

# The count of permutations, the matrix of them when given (a row each),
# the restrictions on them (NULL: free) and the heading's lines that
# describe them, as vegan's anova() describes them.
permutation_design <- function(permutations, strata, strata_name, keep) {
  n <- sum(keep)
  blocks <- site_codes(strata, "strata", keep)
  if (inherits(permutations, "how")) {
    if (length(blocks) > 0 && !is.null(permutations$blocks))
      stop("strata: the blocks are given twice, by strata and by the blocks of permutations' how(); give them once",
           call. = FALSE)
    design <- how_restrictions(permutations, keep)
    if (length(blocks) > 0) {
      design$restrictions$blocks <- blocks
      design$description <- paste0("Blocks:  ", strata_name, " \n", design$description)
    }
    return(design)
  }
  restrictions <- NULL
  description <- "Permutation: free\n"
  if (length(blocks) > 0) {
    restrictions <- restrictions_list(blocks = blocks)
    description <- paste0("Blocks:  ", strata_name, " \n", description)
  }
  if (is.matrix(permutations)) {
    given <- unclass(permutations)
    attributes(given) <- list(dim = dim(given))
    if (!is.numeric(given) || anyNA(given) || any(given != round(given)))
      stop("permutations: a permutation matrix holds site numbers from 1", call. = FALSE)
    storage.mode(given) <- "integer"
    if (ncol(given) != n)
      stop(sprintf("permutations: %d columns where the tables have %d sites", ncol(permutations), n),
           call. = FALSE)
    return(list(count = nrow(given), matrix = given, restrictions = restrictions, description = description))
  }
  if (!is.numeric(permutations) || length(permutations) != 1 || is.na(permutations) || permutations < 0 ||
      permutations > 1e7 || permutations != round(permutations))
    stop("permutations: expected 0 to 10000000 permutations, a permutation matrix or permute's how()",
         call. = FALSE)
  list(count = permutations, matrix = NULL, restrictions = restrictions, description = description)
}

# The pipeline's restrictions: blocks and plots as codes, the plots' type
# (0 none, 1 free, 2 series), the within type (0 free, 1 series, 2 grid,
# 3 none) and a grid's rows and columns.
restrictions_list <- function(blocks = integer(), plots = integer(), plots_type = 0L, plots_mirror = FALSE,
                              within = 0L, mirror = FALSE, rows = 0L, cols = 0L) {
  list(blocks = as.integer(blocks), plots = as.integer(plots), plots_type = as.integer(plots_type),
       plots_mirror = plots_mirror, within = as.integer(within), mirror = mirror, rows = as.integer(rows),
       cols = as.integer(cols))
}

# A value for each site as codes from 1 in the order of a factor's levels
# (or of the sorted values), for the sites kept; none: integer(0).
site_codes <- function(values, what, keep) {
  if (is.null(values))
    return(integer())
  if (!(is.atomic(values) || is.factor(values)) || !is.null(dim(values)))
    stop(sprintf("%s: expected a factor or a vector, a value for each site", what), call. = FALSE)
  if (length(values) == length(keep)) {
    values <- values[keep]
  } else if (length(values) != sum(keep)) {
    stop(sprintf("%s: %d values where the fit has %d sites", what, length(values), sum(keep)), call. = FALSE)
  }
  if (anyNA(values))
    stop(sprintf("%s: NA at site %d; every site belongs somewhere", what, which(is.na(values))[1]), call. = FALSE)
  as.integer(factor(values))
}

# permute's how(): its blocks, plots and within, and nperm, as the
# pipeline's design. What the pipeline does otherwise, or not at all, is
# refused by name.
how_restrictions <- function(h, keep) {
  refuse <- function(text) stop(paste0("permutations: ", text), call. = FALSE)
  if (!identical(h$complete, FALSE))
    refuse("how(complete = TRUE) is not supported; the test runs on every permutation by itself when the design has no more than nperm")
  if (!isTRUE(all.equal(h$minperm, 5040)))
    refuse("how(minperm =) is not supported; the complete list is sampled below 5040 permutations, permute's default")
  if (!isTRUE(all.equal(h$maxperm, 9999)))
    refuse("how(maxperm =) is not supported; leave it at 9999, permute's default")
  if (!is.null(h$all.perms))
    refuse("how(all.perms =) is not supported; give the permutations as a matrix instead")
  if (!isTRUE(h$make))
    refuse("how(make = FALSE) is not supported")
  if (!identical(h$observed, FALSE))
    refuse("how(observed = TRUE) is not supported; the observed order is never one of the permutations")
  nperm <- h$nperm
  if (!is.numeric(nperm) || length(nperm) != 1 || is.na(nperm) || nperm < 1 || nperm > 1e7 || nperm != round(nperm))
    refuse("how(nperm =): expected 1 to 10000000 permutations")
  within <- h$within
  if (isTRUE(within$constant))
    refuse("Within(constant = TRUE) is not supported")
  type <- match(within$type, c("free", "series", "grid", "none"))
  if (length(type) != 1 || is.na(type))
    refuse("Within(type =): expected \"free\", \"series\", \"grid\" or \"none\"")
  mirror <- isTRUE(within$mirror)
  if (mirror && !within$type %in% c("series", "grid"))
    refuse(sprintf("Within(mirror = TRUE) with type = \"%s\": only a series or a grid is mirrored", within$type))
  rows <- cols <- 0L
  if (within$type == "grid") {
    whole <- function(v) is.numeric(v) && length(v) == 1 && !is.na(v) && v >= 1 && v == round(v)
    if (!whole(within$nrow) || !whole(within$ncol))
      refuse("Within(type = \"grid\") needs nrow and ncol")
    rows <- within$nrow
    cols <- within$ncol
  }
  plots <- h$plots
  plot_codes <- site_codes(plots$strata, "permutations: Plots(strata =)", keep)
  plots_type <- match(plots$type, c("none", "free", "series"))
  if (identical(plots$type, "grid"))
    refuse("Plots(type = \"grid\") is not supported; plots are permuted freely, as a series or not at all")
  if (length(plots_type) != 1 || is.na(plots_type))
    refuse("Plots(type =): expected \"free\", \"series\" or \"none\"")
  if (length(plot_codes) == 0 && plots$type != "none")
    refuse(sprintf("Plots(type = \"%s\") without strata: there are no plots to permute", plots$type))
  plots_mirror <- isTRUE(plots$mirror)
  if (plots_mirror && plots$type != "series")
    refuse(sprintf("Plots(mirror = TRUE) with type = \"%s\": only a series of plots is mirrored", plots$type))
  blocks <- site_codes(h$blocks, "permutations: how(blocks =)", keep)
  restrictions <- restrictions_list(blocks = blocks, plots = plot_codes, plots_type = plots_type - 1L,
                                    plots_mirror = plots_mirror, within = type - 1L, mirror = mirror, rows = rows,
                                    cols = cols)
  # The heading's lines, as vegan's anova() writes them.
  description <- paste0(
    if (length(blocks) > 0) paste0("Blocks:  ", h$blocks.name %||% "blocks", " \n"),
    if (length(plot_codes) > 0)
      paste0("Plots: ", plots$plots.name %||% "plots", ", plot permutation: ", plots$type,
             if (plots_mirror) " mirrored", "\n"),
    "Permutation: ", within$type, if (mirror) " mirrored",
    if (within$type == "grid") paste0(" ", rows, " rows ", cols, " columns"), "\n")
  list(count = nperm, matrix = NULL, restrictions = restrictions, description = description)
}

# One run of the pipeline on a fit's input (kept in the fit, so that
# anova() can test a fit again with other permutations).
run_species_rda <- function(input, test) {
  cpp_species_rda(input$species, input$x, input$names, input$assign, input$labels, input$levels, input$codes,
                  as.integer(input$conditions), as.logical(input$condition_terms), input$transform, input$scale,
                  as.integer(test$count), test$matrix, match(test$by, test_kinds) - 1L, as.numeric(test$cutoff),
                  test$restrictions, test$seed, input$threads, input$flip,
                  as.character(input$margin_terms))
}

test_table <- function(result, count) {
  if (count == 0)
    return(NULL)
  test <- data.frame(Df = result$test_df, Variance = result$test_variance, F = result$test_f,
                     `Pr(>F)` = result$test_p, check.names = FALSE, row.names = result$test_terms)
  # With few permutations in the design, every distinct one once, as
  # vegan does: the count is that of the permutations the test ran.
  attr(test, "permutations") <- if (is.null(result$test_permutations)) count else result$test_permutations
  attr(test, "complete") <- isTRUE(result$test_complete)
  test
}
