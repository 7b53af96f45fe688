# Partial RDA and its permutation tests (by model, margin, terms and axis)
# in vegan, against the program's numerics driven by partial_rda_probe.
#   Rscript vegan_partial.R write DIR         the cases, each a folder with
#       the tables, the design, a shuffleSet() matrix and vegan's results
#   Rscript vegan_partial.R compare CASE      vegan.txt against ours.txt
# Both results are lines of "key values...", numbers as 17 digits or as
# the shortest text of the double.
args <- commandArgs(trailingOnly = TRUE)

digits <- function(v) ifelse(is.na(v), "NA", trimws(formatC(v, digits = 17, format = "g")))

write_case <- function(dir, species, env, conditions, constraints, cutoff = 1, permutations = 199) {
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  # The columns as R's model.matrix makes them, conditions first; factors
  # treatment coded.
  terms <- c(conditions, constraints)
  mm <- model.matrix(reformulate(terms), env)
  assign <- attr(mm, "assign")[-1]
  mm <- mm[, -1, drop = FALSE]
  write.table(as.matrix(species), file.path(dir, "species.txt"), row.names = FALSE, col.names = FALSE)
  write.table(mm, file.path(dir, "x.txt"), row.names = FALSE, col.names = FALSE)
  in_conditions <- assign %in% seq_along(conditions)
  design <- c(paste("conditions", sum(in_conditions)), paste("cutoff", cutoff))
  for (t in seq_along(constraints)) {
    columns <- which(assign == length(conditions) + t) - 1
    design <- c(design, paste("term", constraints[t], columns[1], length(columns)))
  }
  writeLines(design, file.path(dir, "design.txt"))
  set.seed(11)
  perm <- shuffleSet(nrow(species), permutations)
  write.table(perm, file.path(dir, "permutations.txt"), row.names = FALSE, col.names = FALSE)

  formula <- if (length(conditions) > 0) {
    as.formula(paste("species ~", paste(constraints, collapse = " + "), "+ Condition(",
                     paste(conditions, collapse = " + "), ")"))
  } else reformulate(constraints, "species")
  env$species <- NULL
  mod <- eval(bquote(rda(.(formula), data = env)))
  out <- c(paste("total", digits(mod$tot.chi)),
           paste("conditional", digits(if (is.null(mod$pCCA)) 0 else mod$pCCA$tot.chi)),
           paste("constrained", digits(mod$CCA$tot.chi)),
           paste("unconstrained", digits(mod$CA$tot.chi)),
           paste("ranks", if (is.null(mod$pCCA)) 0 else mod$pCCA$rank, mod$CCA$qrank),
           paste(c("eigenvalues", digits(mod$CCA$eig)), collapse = " "),
           paste("r2", digits(RsquareAdj(mod)$r.squared)),
           paste("adjr2", digits(RsquareAdj(mod)$adj.r.squared)))
  bp <- mod$CCA$biplot
  for (name in rownames(bp))
    out <- c(out, paste(c("biplot", which(colnames(mm) == name) - 1, digits(bp[name, ])), collapse = " "))
  for (by in c("model", "margin", "terms", "axis")) {
    tab <- switch(by,
                  model = anova(mod, permutations = perm),
                  margin = anova(mod, permutations = perm, by = "margin"),
                  terms = anova(mod, permutations = perm, by = "terms"),
                  axis = anova(mod, permutations = perm, by = "axis", cutoff = cutoff))
    rows <- if (by == "model") c("model", "Residual") else rownames(tab)
    for (i in seq_along(rows))
      out <- c(out, paste("test", by, rows[i], tab$Df[i], digits(tab$Variance[i]), digits(tab$F[i]),
                          digits(tab[["Pr(>F)"]][i])))
  }
  writeLines(out, file.path(dir, "vegan.txt"))
}

# Each line's key (a test's row by its test and term, a biplot row by its
# column) and its values.
fields <- function(path) {
  lines <- strsplit(readLines(path), " ")
  width <- function(l) if (l[1] == "test") 3 else if (l[1] == "biplot") 2 else 1
  keys <- vapply(lines, function(l) paste(l[seq_len(width(l))], collapse = " "), "")
  setNames(lapply(lines, function(l) l[-seq_len(width(l))]), keys)
}

compare_case <- function(dir) {
  name <- basename(dir)
  theirs <- fields(file.path(dir, "vegan.txt"))
  ours <- fields(file.path(dir, "ours.txt"))
  failures <- character()
  worst <- c(variances = 0, F = 0, biplot = 0)
  if (!identical(sort(names(ours)), sort(names(theirs))))
    failures <- c(failures, paste("lines differ:", paste(setdiff(union(names(ours), names(theirs)),
                                                              intersect(names(ours), names(theirs))), collapse = ", ")))
  relative <- function(a, b) if (a == b) 0 else abs(a - b) / max(abs(b), 1e-300)
  for (key in intersect(names(theirs), names(ours))) {
    a <- ours[[key]]; b <- theirs[[key]]
    if (length(a) != length(b)) { failures <- c(failures, paste(key, ": lengths differ")); next }
    if (key == "ranks") { if (!identical(a, b)) failures <- c(failures, "ranks differ"); next }
    if (startsWith(key, "biplot")) {
      x <- as.numeric(a); y <- as.numeric(b)
      # Each axis up to its sign.
      worst["biplot"] <- max(worst["biplot"], pmin(abs(x - y), abs(x + y)))
      next
    }
    if (startsWith(key, "test")) {
      # df, variance, F, p
      if (a[1] != b[1]) failures <- c(failures, paste(key, ": df", a[1], "where vegan has", b[1]))
      worst["variances"] <- max(worst["variances"], relative(as.numeric(a[2]), as.numeric(b[2])))
      if ((a[3] == "NA") != (b[3] == "NA")) failures <- c(failures, paste(key, ": F", a[3], "where vegan has", b[3]))
      else if (a[3] != "NA") worst["F"] <- max(worst["F"], relative(as.numeric(a[3]), as.numeric(b[3])))
      if ((a[4] == "NA") != (b[4] == "NA") || (a[4] != "NA" && as.numeric(a[4]) != as.numeric(b[4])))
        failures <- c(failures, paste(key, ": p", a[4], "where vegan has", b[4]))
      next
    }
    worst["variances"] <- max(worst["variances"], mapply(relative, as.numeric(a), as.numeric(b)))
  }
  cat(sprintf("%s: p the same in every row; largest relative differences: variances, eigenvalues and R2 %.3g, F %.3g; biplot scores %.3g (absolute)\n",
              name, worst["variances"], worst["F"], worst["biplot"]))
  if (worst["variances"] > 1e-9) failures <- c(failures, "variances differ")
  if (worst["F"] > 1e-9) failures <- c(failures, "F differs")
  if (worst["biplot"] > 1e-9) failures <- c(failures, "biplot scores differ")
  if (length(failures) > 0) {
    cat("FAILED:", paste(failures, collapse = "; "), "\n")
    quit(status = 1)
  }
}

if (args[1] == "write") {
  suppressMessages(library(vegan))
  out <- args[2]
  data(varespec); data(varechem); data(dune); data(dune.env); data(mite); data(mite.env)
  dune.env$Moisture <- factor(dune.env$Moisture, ordered = FALSE)
  write_case(file.path(out, "dune-management-given-a1"), dune, dune.env, "A1", "Management")
  write_case(file.path(out, "dune-two-factors-given-a1"), dune, dune.env, "A1", c("Management", "Moisture"),
             cutoff = 0.1)
  write_case(file.path(out, "mite-topo-given-subsdens-watrcont"), mite, mite.env, c("SubsDens", "WatrCont"), "Topo")
  write_case(file.path(out, "mite-three-terms-given-subsdens"), mite, mite.env, "SubsDens",
             c("WatrCont", "Shrub", "Topo"))
  write_case(file.path(out, "varechem-given-n-p"), varespec, varechem, c("N", "P"), c("Al", "Fe", "K", "Ca", "Mg"))
  write_case(file.path(out, "varechem-no-conditions"), varespec, varechem, character(), c("N", "P", "K", "Al"))
} else {
  compare_case(args[2])
}
