`%||%` <- function(a, b) if (is.null(a)) b else a

# A method's arguments beyond its own are refused by name, as
# species_rda() refuses them: none is silently ignored.
refuse_extra <- function(method, ...) {
  others <- names(list(...))
  if (length(list(...)) == 0)
    return(invisible())
  if (is.null(others) || any(others == ""))
    stop(sprintf("%s() of a species_rda fit takes no further unnamed arguments", method), call. = FALSE)
  stop(sprintf("%s: not an argument of %s() for a species_rda fit", others[1], method), call. = FALSE)
}

# The table of print() and summary(), as vegan's print.cca() shows it:
# inertia, its proportion and the rank of each part. The unconstrained
# rank is that of the residuals, the sites less one less the design's
# columns used, or the species if fewer.
variance_table <- function(x) {
  total <- x$total.variance
  parts <- c(Total = total, Conditional = x$conditional.variance, Constrained = x$constrained.variance,
             Unconstrained = total - x$constrained.variance - (x$conditional.variance %||% 0))
  n <- nrow(x$vegan$lc)
  rank <- c(NA, if (!is.null(x$conditional.variance)) x$conditional.rank, length(x$eigenvalues),
            min(n - 1 - length(x$variables) - (x$conditional.rank %||% 0), nrow(x$species)))
  cbind(Inertia = parts, Proportion = parts / total, Rank = rank)
}

# The fit's own test, when it has one.
print_test <- function(x) {
  if (is.null(x$test))
    return(invisible())
  by <- x$test.settings$by
  cat("Permutation test", if (!identical(by, "model")) paste(" by", by), " (", attr(x$test, "permutations"),
      if (isTRUE(attr(x$test, "complete"))) " permutations, every one the design allows" else " permutations",
      "):\n", sep = "")
  print(x$test)
}

inertia_is <- function(x) if (!is.null(x$inertia)) x$inertia else if (isTRUE(x$scale)) "correlations" else "variance"

# vegan's scores of either fit: an RDA's or a db-RDA's.
scores_of <- function(x, ...)
  if (inherits(x, "species_dbrda")) scores.species_dbrda(x, ...) else
    if (inherits(x, "species_scan")) scores.species_scan(x, ...) else scores.species_rda(x, ...)

print.species_rda <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  refuse_extra("print", ...)
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("RDA of", nrow(x$sites), "sites and", nrow(x$species), "species on", length(x$variables),
      "explanatory columns\n\n")
  stats::printCoefmat(variance_table(x), digits = digits, na.print = "")
  cat("Inertia is", inertia_is(x), "\n\n")
  cat("Eigenvalues for constrained axes:\n")
  print(zapsmall(x$eigenvalues, digits))
  # As vegan's: a long list of unconstrained axes is cut to its first 8.
  free <- x$unconstrained.eigenvalues
  if (length(free) > 0) {
    cat("\nEigenvalues for unconstrained axes:\n")
    print(zapsmall(free[seq_len(if (length(free) > 16) 8 else length(free))], digits))
    if (length(free) > 16)
      cat("(Showing 8 of", length(free), "unconstrained eigenvalues)\n")
  }
  if (!is.null(x$selection))
    print_selection(x$selection, digits)
  if (!is.null(x$test))
    cat("\n")
  print_test(x)
  invisible(x)
}

summary.species_rda <- function(object, scaling = "species", axes = 6,
                                display = c("sp", "wa", "lc", "bp", "cn"),
                                digits = max(3, getOption("digits") - 3), correlation = FALSE, ...) {
  refuse_extra("summary", ...)
  eig <- object$eigenvalues
  # In a partial model, as vegan's: the axes' share of the variance the
  # conditions leave.
  conditional <- object$conditional.variance
  left <- object$total.variance - (conditional %||% 0)
  importance <- rbind(Eigenvalue = eig, `Proportion Explained` = eig / left,
                      `Cumulative Proportion` = cumsum(eig) / left)
  # Every axis, the unconstrained ones after the constrained, as vegan's
  # summary shows them.
  every <- c(eig, object$unconstrained.eigenvalues)
  components <- rbind(Eigenvalue = every, `Proportion Explained` = every / left,
                      `Cumulative Proportion` = cumsum(every) / left)
  variance <- data.frame(Variance = c(object$total.variance, conditional, object$constrained.variance,
                                      left - object$constrained.variance),
                         row.names = c("Total", if (!is.null(conditional)) "Conditioned", "Constrained",
                                       "Unconstrained"))
  variance$Proportion <- variance$Variance / object$total.variance
  constrained <- rbind(Eigenvalue = eig, `Proportion Explained` = eig / sum(eig),
                       `Cumulative Proportion` = cumsum(eig) / sum(eig))
  if (!is.numeric(axes) || length(axes) != 1 || is.na(axes) || axes < 0)
    stop("axes: expected a number of axes, 0 for no scores", call. = FALSE)
  shown <- seq_len(min(axes, length(eig)))
  out <- list(variance = variance, importance = importance, cont = list(importance = components),
              concont = list(importance = constrained),
              partial = !is.null(conditional), test = object$test, call = object$call, digits = digits,
              inertia = inertia_is(object))
  if (length(shown) > 0 && length(display) > 0 && !all(is.na(display))) {
    s <- scores_of(object, choices = shown, display = display, scaling = scaling, correlation = correlation)
    if (is.null(s)) {
      s <- list()
    } else if (!is.list(s)) {
      s <- stats::setNames(list(s), setdiff(display_keys(display), if (is.null(object$centroids)) "centroids"))
    }
    out <- c(out, s)
    out$scaling <- scaling_number(scaling)
    out$constant <- attr(s, "const") %||% attr(s[[1]], "const")
  }
  structure(out, class = "summary.species_rda")
}

print.summary.species_rda <- function(x, digits = x$digits, head = NA, tail = head, ...) {
  refuse_extra("print", ...)
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\nPartitioning of variance:\n", sep = "")
  print(x$variance)
  cat("\nImportance of components", if (isTRUE(x$partial)) ", in the variance the conditions leave",
      ":\n", sep = "")
  print(x$cont$importance)
  cat("\nAccumulated constrained eigenvalues\n")
  print(x$concont$importance, digits = digits)
  if (!is.null(x$scaling)) {
    cat("\nScaling", x$scaling, "for species and site scores\n")
    cat(c("* Both are unscaled: the axes have unit length\n",
          "* Sites are scaled proportional to eigenvalues\n* Species are unscaled: weighted dispersion equal on all dimensions\n",
          "* Species are scaled proportional to eigenvalues\n* Sites are unscaled: weighted dispersion equal on all dimensions\n",
          "* Both sites and species are scaled symmetrically by the square root of eigenvalues\n")[x$scaling + 1],
        sep = "")
    cat("* General scaling constant of scores: ", format(x$constant), "\n")
    titles <- c(species = "Species scores", sites = "Site scores (weighted sums of species scores)",
                constraints = "Site constraints (linear combinations of constraining variables)",
                biplot = "Biplot scores for constraining variables", regression = "Regression coefficients",
                centroids = "Centroids for factor constraints")
    for (part in intersect(names(titles), names(x))) {
      cat("\n\n", titles[[part]], "\n\n", sep = "")
      print(head_and_tail(x[[part]], head, tail), digits = digits)
    }
  }
  if (!is.null(x$test)) {
    cat("\nPermutation test:\n")
    print(x$test)
  }
  invisible(x)
}

# The first `head` and last `tail` rows of a table of scores (NA: all).
head_and_tail <- function(m, head, tail) {
  if (is.na(head) || nrow(m) <= head + tail)
    return(m)
  rows <- c(seq_len(head), seq(nrow(m) - tail + 1, length.out = tail))
  m[unique(rows), , drop = FALSE]
}

# vegan's names of the scores, those its scores() gives lists of, in the
# order it gives them.
scores_names <- c(species = "species", sites = "sites", constraints = "constraints", biplot = "biplot",
                  regression = "regression", centroids = "centroids")

# What vegan's display names mean (several may be given, shortened where
# that leaves one meaning); "biplot" and "centroids" are the lists' own
# names, taken as well.
display_keys <- function(display) {
  known <- c(sites = "sites", species = "species", wa = "sites", lc = "constraints", bp = "biplot",
             cn = "centroids", reg = "regression", biplot = "biplot", centroids = "centroids")
  if (!is.character(display) || length(display) == 0 || anyNA(display))
    stop("display: expected some of \"sp\", \"wa\", \"lc\", \"bp\", \"cn\", \"reg\" or \"all\"", call. = FALSE)
  if ("all" %in% display)
    return(unname(scores_names))
  at <- pmatch(display, names(known), duplicates.ok = TRUE)
  if (anyNA(at))
    stop(sprintf("display: \"%s\" is none of \"sites\", \"species\", \"wa\", \"lc\", \"bp\", \"biplot\", \"cn\", \"centroids\", \"reg\", \"all\"",
                 display[is.na(at)][1]), call. = FALSE)
  keys <- unique(unname(known[at]))
  keys[order(match(keys, scores_names))]
}

# vegan's scaling, as a number 0 ... 3 or its name.
scaling_number <- function(scaling) {
  names <- c("none", "sites", "species", "symmetric")
  if (is.character(scaling) && length(scaling) == 1 && !is.na(scaling)) {
    at <- pmatch(scaling, names)
    if (is.na(at))
      stop(sprintf("scaling: \"%s\" is none of \"none\", \"sites\", \"species\", \"symmetric\"", scaling),
           call. = FALSE)
    return(at - 1L)
  }
  if (!is.numeric(scaling) || length(scaling) != 1 || is.na(scaling) || !scaling %in% 0:3) {
    if (is.numeric(scaling) && length(scaling) == 1 && scaling %in% -3:-1)
      stop("scaling: negative scalings (species divided by their standard deviations) are not supported",
           call. = FALSE)
    stop("scaling: expected 0, 1, 2 or 3, or \"none\", \"sites\", \"species\" or \"symmetric\"", call. = FALSE)
  }
  as.integer(scaling)
}

# All of vegan's scores of a fit in one scaling, scaled by the pipeline;
# the sites left out by na.exclude come back as rows of NA.
scaled_scores <- function(x, scaling) {
  v <- x$vegan
  s <- cpp_in_scaling(v[c("lc", "wa", "species", "biplot", "centroids", "regression")], unname(x$eigenvalues),
                      x$total.variance, scaling)
  out <- list(species = s$species, sites = s$wa, constraints = s$lc, biplot = s$biplot, regression = s$regression,
              centroids = s$centroids)
  for (part in names(out))
    dimnames(out[[part]]) <- dimnames(v[[c(species = "species", sites = "wa", constraints = "lc",
                                            biplot = "biplot", regression = "regression",
                                            centroids = "centroids")[[part]]]])
  if (!is.null(x$excluded))
    for (part in c("sites", "constraints")) {
      padded <- matrix(NA_real_, length(x$excluded), ncol(out[[part]]),
                       dimnames = list(x$sites.all, colnames(out[[part]])))
      padded[x$excluded, ] <- out[[part]]
      out[[part]] <- padded
    }
  attr(out, "const") <- s$constant
  out
}

scores.species_rda <- function(x, choices = c(1, 2), display = c("sp", "wa", "bp", "cn"), scaling = "species",
                               const, correlation = FALSE, tidy = FALSE, ...) {
  refuse_extra("scores", ...)
  if (!missing(const))
    stop("const: the scores take vegan's own constant; leave const out", call. = FALSE)
  if (!identical(correlation, FALSE))
    stop("correlation: correlation-like species scores are not supported; leave correlation out", call. = FALSE)
  if (!identical(tidy, FALSE))
    stop("tidy: scores in one data frame are not supported; leave tidy out", call. = FALSE)
  scaling <- scaling_number(scaling)
  keys <- display_keys(display)
  # vegan's default second axis of a one-axis model is its first
  # unconstrained one, which a fit does not hold: the first axis alone.
  if (missing(choices))
    choices <- choices[choices <= ncol(x$vegan$lc)]
  check_axes(choices, colnames(x$vegan$lc))
  s <- scaled_scores(x, scaling)
  constant <- attr(s, "const")
  if (nrow(s$centroids) == 0)
    keys <- setdiff(keys, "centroids")
  out <- lapply(s[keys], function(m) m[, choices, drop = FALSE])
  if (length(out) == 0)
    return(NULL)
  if (length(out) == 1)
    out <- out[[1]]
  attr(out, "const") <- constant
  out
}

# Axis numbers among the fit's axes, as many as asked.
check_axes <- function(choices, axes) {
  if (!is.numeric(choices) || length(choices) == 0 || anyNA(choices) || any(choices != round(choices)))
    stop("choices: axis numbers such as c(1, 2)", call. = FALSE)
  missing <- choices[choices < 1 | choices > length(axes)]
  if (length(missing) > 0) {
    n <- length(axes)
    named <- if (n <= 3) paste(axes, collapse = ", ") else paste(axes[1], "...", axes[n])
    stop(sprintf("choices: the fit has %d ax%s (%s); there is no axis %s", n, if (n == 1) "is" else "es", named,
                 paste(unique(missing), collapse = " or ")), call. = FALSE)
  }
}

# vegan's multiplier of arrows from the origin: the largest that keeps
# their heads within `fill` of the plot region's extent in each direction.
arrow_multiplier <- function(heads, fill = 0.75) {
  usr <- graphics::par("usr")
  reach <- c(range(heads[, 1], 0), range(heads[, 2], 0))
  ratio <- usr / reach
  ratio <- ratio[is.finite(ratio) & ratio > 0]
  if (length(ratio) == 0) 1 else fill * min(ratio)
}

# The ordination diagram as vegan's plot() of an rda draws it: the scores
# of scores(x, scaling =) on one scale (asp = 1), species red, sites
# black, the numeric variables' arrows (all design columns' with "bp")
# and the factors' centroids blue, the arrows filling 75 % of the frame.
# It returns, invisibly, what it drew as vegan's "ordiplot" object, the
# arrows unmultiplied with their multiplier in attribute "arrow.mul".
plot.species_rda <- function(x, choices = c(1, 2), display = c("sp", "wa", "cn"), scaling = "species", type,
                             xlim, ylim, style = c("vegan", "program"), ...) {
  style <- match.arg(style)
  if (length(x$eigenvalues) < 2)
    stop("the RDA has 1 axis; a biplot needs two", call. = FALSE)
  check_choices(choices, colnames(x$vegan$lc))
  if (style == "program") {
    given <- c(display = !missing(display), scaling = !missing(scaling), type = !missing(type),
               xlim = !missing(xlim), ylim = !missing(ylim), ... = length(list(...)) > 0)
    if (any(given))
      stop(sprintf("%s: the program's biplot is laid out by its own rules; leave %s out with style = \"program\"",
                   names(given)[given][1], names(given)[given][1]), call. = FALSE)
    plot_program(x, choices)
    return(invisible(x))
  }
  keys <- display_keys(display)
  s <- scores_of(x, choices = choices, display = display, scaling = scaling)
  if (is.null(s)) {
    s <- list()
  } else if (!is.list(s)) {
    s <- stats::setNames(list(s), setdiff(keys, if (is.null(x$centroids)) "centroids"))
  }
  points_of <- intersect(c("species", "sites", "constraints", "centroids"), names(s))
  shown <- do.call(rbind, c(list(matrix(numeric(0), 0, 2)), lapply(s[points_of], unname)))
  if (missing(type))
    type <- if (nrow(shown) <= 200) "text" else "points"
  type <- match.arg(type, c("text", "points", "none"))
  if (missing(xlim)) xlim <- range(shown[, 1], 0)
  if (missing(ylim)) ylim <- range(shown[, 2], 0)
  axes <- colnames(x$vegan$lc)[choices]
  graphics::plot(shown, type = "n", xlim = xlim, ylim = ylim, asp = 1, xlab = axes[1], ylab = axes[2], ...)
  graphics::abline(h = 0, v = 0, lty = 3)
  draw <- function(m, col, pch) {
    if (is.null(m) || nrow(m) == 0 || type == "none") return()
    if (type == "text") graphics::text(m, rownames(m), col = col, cex = 0.7)
    else graphics::points(m, col = col, pch = pch, cex = 0.7)
  }
  draw(s$sites, "black", 1)
  draw(s$constraints, "black", 3)
  draw(s$species, "red", 3)
  out <- s[intersect(c("species", "sites", "constraints"), names(s))]
  # With "cn" only, the factors are their centroids, not arrows.
  arrows <- NULL
  if ("biplot" %in% names(s)) {
    arrows <- s$biplot
  } else if ("centroids" %in% keys) {
    b <- scores_of(x, choices = choices, display = "bp", scaling = scaling)
    arrows <- b[intersect(x$numeric.variables, rownames(b)), , drop = FALSE]
  }
  for (part in c("arrows", "regression")) {
    heads <- if (part == "arrows") arrows else s$regression
    if (is.null(heads) || nrow(heads) == 0) next
    mul <- arrow_multiplier(heads)
    attr(heads, "arrow.mul") <- mul
    if (type != "none") {
      graphics::arrows(0, 0, mul * heads[, 1], mul * heads[, 2], length = 0.05, col = "blue")
      graphics::text(1.1 * mul * heads, rownames(heads), col = "blue", cex = 0.8)
    }
    out[[if (part == "arrows") "biplot" else "regression"]] <- heads
  }
  if (!is.null(s$centroids) && nrow(s$centroids) > 0) {
    if (type != "none") {
      graphics::points(s$centroids, pch = 4, col = "blue")
      if (type == "text")
        graphics::text(s$centroids, rownames(s$centroids), pos = 3, col = "blue", cex = 0.8)
    }
    out$centroids <- s$centroids
  }
  attr(out, "const") <- attr(scaled_scores(x, scaling_number(scaling)), "const")
  class(out) <- "ordiplot"
  invisible(out)
}


# Two axis numbers, across and up, among the fit's axes: said in the fit's
# terms here, where indexing would only say "subscript out of bounds".
check_choices <- function(choices, axes) {
  if (!is.numeric(choices) || length(choices) != 2 || anyNA(choices) || any(choices != round(choices)))
    stop("choices: two axis numbers, across and up, such as c(1, 2)", call. = FALSE)
  missing <- choices[choices < 1 | choices > length(axes)]
  if (length(missing) > 0) {
    n <- length(axes)
    named <- if (n <= 3) paste(axes, collapse = ", ") else paste(axes[1], "...", axes[n])
    stop(sprintf("choices: the fit has %d axes (%s); there is no axis %s", n, named,
                 paste(unique(missing), collapse = " or ")), call. = FALSE)
  }
}

# The biplot in base graphics, laid out by the program's own biplot
# geometry (the rules of its SVG): species arrows on the bottom and left
# axes, sites on the top and right, the variables' arrows filling 75 % of
# the frame, factor levels at their centroids.
plot_program <- function(x, choices) {
  bp <- x$biplot[x$numeric.variables, , drop = FALSE]
  cn <- if (is.null(x$centroids)) matrix(numeric(0), 0, ncol(x$species)) else x$centroids
  none <- numeric(0)
  data <- list(species_x = x$species[, choices[1]], species_y = x$species[, choices[2]],
               species_names = rownames(x$species),
               site_x = x$sites[, choices[1]], site_y = x$sites[, choices[2]],
               site_names = rownames(x$sites),
               variable_x = if (nrow(bp) > 0) bp[, choices[1]] else none,
               variable_y = if (nrow(bp) > 0) bp[, choices[2]] else none,
               variable_names = rownames(bp) %||% character(0),
               centroid_x = if (nrow(cn) > 0) cn[, choices[1]] else none,
               centroid_y = if (nrow(cn) > 0) cn[, choices[2]] else none,
               centroid_names = rownames(cn) %||% character(0),
               x_title = colnames(x$species)[choices[1]], y_title = colnames(x$species)[choices[2]],
               title = paste("Biplot of", paste(deparse(x$call[[2]]), collapse = " "), "(standard RDA)"))
  g <- cpp_biplot_layout(data)
  old <- graphics::par(mar = c(0, 0, 0, 0))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 600), ylim = c(600, 0), asp = 1, xaxs = "i", yaxs = "i")
  f <- g$frame
  graphics::rect(f[1], f[4], f[3], f[2])
  graphics::segments(f[1], g$origin[2], f[3], g$origin[2], lty = 3, col = "grey50")
  graphics::segments(g$origin[1], f[2], g$origin[1], f[4], lty = 3, col = "grey50")
  from <- matrix(g$tick_from, 2); to <- matrix(g$tick_to, 2); at <- matrix(g$tick_label, 2)
  colour <- ifelse(g$tick_side < 2, "black", "#2c4e80")
  graphics::segments(from[1, ], from[2, ], to[1, ], to[2, ], col = colour)
  labels <- function(m, col, cex, only = m$labelled) {
    for (a in 0:2) {
      i <- which(only & m$anchor == a)
      if (length(i) > 0)
        graphics::text(m$label_x[i], m$label_y[i], m$text[i], adj = c(a / 2, 0), col = col, cex = cex)
    }
  }
  labels(list(label_x = at[1, ], label_y = at[2, ], anchor = g$tick_anchor, text = g$tick_text), colour, 0.7,
         rep(TRUE, length(g$tick_text)))
  arrows_of <- function(m, col) {
    i <- which(m$drawn)
    if (length(i) > 0)
      graphics::arrows(g$origin[1], g$origin[2], m$x[i], m$y[i], length = 0.06, col = col)
  }
  arrows_of(g$species, "#b2182b")
  labels(g$species, "#b2182b", 0.75)
  s <- g$sites
  graphics::points(s$x[s$drawn], s$y[s$drawn], pch = 20, col = "#2c4e80")
  labels(s, "#2c4e80", 0.6)
  arrows_of(g$variables, "#1b7837")
  labels(g$variables, "#1b7837", 0.75)
  cn <- g$centroids
  graphics::points(cn$x[cn$drawn], cn$y[cn$drawn], pch = 15, col = "#1b7837")
  labels(cn, "#1b7837", 0.6)
  for (title in list(g$title, g$x_title))
    graphics::text(title$x, title$y, title$text, adj = c(0.5, 0), cex = 0.85)
  graphics::text(g$y_title$x, g$y_title$y, g$y_title$text, srt = 90, adj = c(0.5, 0), cex = 0.85)
  if (nzchar(g$legend$text))
    graphics::text(g$legend$x, g$legend$y, g$legend$text, adj = c(0.5, 0), cex = 0.65)
  invisible(x)
}
