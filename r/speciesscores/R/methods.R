`%||%` <- function(a, b) if (is.null(a)) b else a

print.species_rda <- function(x, ...) {
  cat("RDA of", nrow(x$sites), "sites and", nrow(x$species), "species on", length(x$variables),
      "explanatory columns\n")
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("Total variance %.6g, constrained %.6g (R squared %.4f, adjusted %s)\n", x$total.variance,
              x$constrained.variance, x$r.squared,
              if (is.na(x$adj.r.squared)) "none" else sprintf("%.4f", x$adj.r.squared)))
  cat("Eigenvalues:\n")
  print(x$eigenvalues)
  if (!is.null(x$test)) {
    cat("\nPermutation test (", attr(x$test, "permutations"), " permutations):\n", sep = "")
    print(x$test)
  }
  invisible(x)
}

summary.species_rda <- function(object, ...) {
  eig <- object$eigenvalues
  importance <- rbind(Eigenvalue = eig, `Proportion Explained` = eig / object$total.variance,
                      `Cumulative Proportion` = cumsum(eig) / object$total.variance)
  variance <- data.frame(Variance = c(object$total.variance, object$constrained.variance,
                                      object$total.variance - object$constrained.variance),
                         row.names = c("Total", "Constrained", "Unconstrained"))
  variance$Proportion <- variance$Variance / object$total.variance
  structure(list(variance = variance, importance = importance, test = object$test, call = object$call),
            class = "summary.species_rda")
}

print.summary.species_rda <- function(x, ...) {
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\nPartitioning of variance:\n", sep = "")
  print(x$variance)
  cat("\nImportance of the constrained axes:\n")
  print(x$importance)
  if (!is.null(x$test)) {
    cat("\nPermutation test:\n")
    print(x$test)
  }
  invisible(x)
}

scores.species_rda <- function(x, display = c("species", "sites", "biplot"), ...) {
  display <- match.arg(display)
  x[[display]]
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
plot.species_rda <- function(x, choices = c(1, 2), ...) {
  if (ncol(x$species) < 2)
    stop("the RDA has 1 axis; a biplot needs two", call. = FALSE)
  check_choices(choices, colnames(x$species))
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
