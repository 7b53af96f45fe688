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

# A biplot in base graphics: species arrows, the sites on their own
# scale, and the numeric variables' arrows scaled to 75 % of the frame.
plot.species_rda <- function(x, choices = c(1, 2), ...) {
  if (ncol(x$species) < 2)
    stop("the RDA has 1 axis; a biplot needs two", call. = FALSE)
  sp <- x$species[, choices, drop = FALSE]
  st <- x$sites[, choices, drop = FALSE]
  reach <- max(abs(sp))
  st_scaled <- st / max(abs(st)) * reach
  lim <- c(-1.15, 1.15) * reach
  plot(st_scaled, xlim = lim, ylim = lim, asp = 1, pch = 20, col = "#2c4e80",
       xlab = colnames(sp)[1], ylab = colnames(sp)[2], ...)
  abline(h = 0, v = 0, lty = 3, col = "grey50")
  arrows(0, 0, sp[, 1], sp[, 2], length = 0.06, col = "#b2182b")
  text(sp * 1.08, labels = rownames(sp), col = "#b2182b", cex = 0.7)
  if (nrow(x$biplot) > 0) {
    bp <- x$biplot[, choices, drop = FALSE]
    fill <- 0.75 * reach / max(abs(bp))
    arrows(0, 0, bp[, 1] * fill, bp[, 2] * fill, length = 0.08, col = "#1b7837", lwd = 1.5)
    text(bp * fill * 1.1, labels = rownames(bp), col = "#1b7837", cex = 0.8)
  }
  invisible(x)
}
