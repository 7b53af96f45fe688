# Runs the driver on each case and compares with vegan's anova() of the
# same dbrda() on the same permutation matrix: each row's df and p exactly,
# its sum of squares and F within 1e-9 relative. By model, margin, terms
# and axis on dune ~ A1 + Management (Bray-Curtis), a partial model by
# model, margin and terms, and Euclidean distances with more terms. Prints the largest difference; fails beyond a tolerance.
suppressMessages(library(vegan))
args <- commandArgs(trailingOnly = TRUE)
probe <- args[1]
work <- args[2]
data(dune); data(dune.env); data(varespec); data(varechem)

failures <- character(0)
worst_f <- 0; worst_ss <- 0
relative <- function(a, b) max(c(0, abs(a - b) / pmax(abs(b), 1e-300)))

write_table <- function(x, name) {
  path <- file.path(work, name)
  write.table(format(as.matrix(x), digits = 17), path, row.names = FALSE, col.names = FALSE, quote = FALSE)
  path
}

# formula: the model; conditions: the condition variables' names (first in
# the design); data: the explanatory table; the distance given to dbrda.
compare <- function(name, community, formula, env, distance, by_list, conditions = character(0)) {
  d <- as.matrix(vegdist(community, distance))
  constraints <- attr(terms(formula), "term.labels")
  constraints <- constraints[!grepl("^Condition\\(", constraints)]
  all <- c(conditions, constraints)
  design <- model.matrix(reformulate(all), env)
  assign <- attr(design, "assign")[-1]
  design <- design[, -1, drop = FALSE]
  term_lines <- vapply(seq_along(constraints), function(k) {
    paste(constraints[k], paste(which(assign == length(conditions) + k), collapse = " "))
  }, "")
  writeLines(term_lines, file.path(work, "terms.txt"))
  conditions_columns <- sum(assign <= length(conditions))
  d_path <- write_table(d, "d.txt")
  x_path <- write_table(design, "x.txt")
  set.seed(7)
  perms <- shuffleSet(nrow(d), 199)
  p_path <- write_table(perms, "perms.txt")
  # dbrda() and anova() find the data by name where the formula was
  # written: the table goes there, and the distance into the call itself.
  assign("explanatory", env, envir = globalenv())
  model <- eval(bquote(dbrda(.(formula), data = explanatory, distance = .(distance))), globalenv())
  for (by in by_list) {
    theirs <- if (by == "model") anova(model, permutations = perms) else anova(model, permutations = perms, by = by)
    for (threads in c(1, 3)) {
      out <- system2(probe, c(d_path, x_path, file.path(work, "terms.txt"), p_path, by, conditions_columns, threads),
                     stdout = TRUE)
      if (!is.null(attr(out, "status"))) stop(name, " by ", by, ": the driver failed")
      ours <- read.table(text = out, col.names = c("term", "df", "ss", "F", "p"), na.strings = "NA")
      what <- paste0(name, " by ", by, " (", threads, " threads)")
      if (nrow(ours) != nrow(theirs)) { failures <<- c(failures, paste(what, ": rows")); next }
      if (any(ours$df != theirs$Df)) failures <<- c(failures, paste(what, ": df"))
      tested <- !is.na(theirs[, "Pr(>F)"])
      if (any(is.na(ours$p) != !tested) || any(ours$p[tested] != theirs[tested, "Pr(>F)"]))
        failures <<- c(failures, paste(what, ": p"))
      f <- relative(ours$F[tested], theirs[tested, "F"])
      ss <- relative(ours$ss, theirs[, 2])
      worst_f <<- max(worst_f, f); worst_ss <<- max(worst_ss, ss)
      if (!is.finite(f) || f > 1e-9) failures <<- c(failures, paste(what, ": F", f))
      if (!is.finite(ss) || ss > 1e-9) failures <<- c(failures, paste(what, ": sums of squares", ss))
    }
  }
}

compare("dune ~ A1 + Management", dune, dune ~ A1 + Management, dune.env, "bray",
        c("model", "margin", "terms", "axis"))
compare("dune ~ Management + A1 + Use", dune, dune ~ Management + A1 + Use, dune.env, "bray",
        c("model", "margin", "terms"))
compare("dune ~ Management + A1 | Moisture", dune, dune ~ Management + A1 + Condition(Moisture), dune.env, "bray",
        c("model", "margin", "terms"), conditions = "Moisture")
compare("varespec ~ N + P + K + Ca (Euclidean)", varespec, varespec ~ N + P + K + Ca, varechem, "euclidean",
        c("model", "margin", "terms", "axis"))

cat(sprintf("F: largest difference %.3g\nsums of squares: largest difference %.3g\n", worst_f, worst_ss))
if (length(failures) > 0) {
  cat("beyond tolerance:", failures, sep = "\n  ")
  quit(status = 1)
}
