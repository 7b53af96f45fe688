# Runs the driver on each case and compares with vegan: every distance of
# every method (quantitative and binary) within 1e-12 relative; for each
# db-RDA the eigenvalues of both parts, the inertias, R squared, adjusted
# R squared and the additive constant relative, the site scores (up to each
# axis's sign, relative to its largest) and the biplot scores within 1e-9.
# Prints the largest difference of each quantity; fails beyond a tolerance.
suppressMessages(library(vegan))
args <- commandArgs(trailingOnly = TRUE)
probe <- args[1]
work <- args[2]
data(dune); data(dune.env); data(varespec); data(varechem)

failures <- character(0)
check <- function(what, worst, limit) {
  cat(sprintf("%s: largest difference %.3g\n", what, worst))
  if (!is.finite(worst) || worst > limit) failures <<- c(failures, what)
}
relative <- function(a, b) max(c(0, abs(a - b) / pmax(abs(b), 1e-300)))

write_table <- function(x, name) {
  path <- file.path(work, name)
  write.table(format(as.matrix(x), digits = 17), path, row.names = FALSE, col.names = FALSE, quote = FALSE)
  path
}
run <- function(...) {
  out <- suppressWarnings(system2(probe, c(...), stdout = TRUE))
  if (!is.null(attr(out, "status"))) stop(paste(c(...), collapse = " "), ": ", paste(out, collapse = "\n"))
  out
}

# 1. The distances. The small table has a species absent from all but one
# site, a species present everywhere and ties, so that the ranges, the
# double zeros and the presences all matter.
small <- matrix(c(1, 0, 3, 2, 0, 5,
                  0, 0, 1, 4, 0, 2,
                  2, 1, 0, 1, 0, 7,
                  3, 0, 0, 2, 0, 1,
                  1, 2, 3, 0, 6, 3), 5, byrow = TRUE)
tables <- list(small = small, dune = dune, varespec = varespec)
vegan_name <- c(altgower = "altGower")
methods <- c("bray", "jaccard", "euclidean", "manhattan", "canberra", "kulczynski", "gower", "altgower",
             "morisita", "horn", "chisq", "hellinger", "chord")
for (t in names(tables)) {
  path <- write_table(tables[[t]], paste0(t, ".txt"))
  for (m in methods) for (binary in c(FALSE, TRUE)) {
    if (m == "morisita" && (binary || t == "varespec")) next  # no binary form; varespec is not counts
    name <- if (m %in% names(vegan_name)) vegan_name[[m]] else m
    theirs <- as.vector(vegdist(tables[[t]], name, binary = binary))
    for (threads in c(1, 3)) {
      ours <- as.numeric(run("distances", path, m, as.integer(binary), threads))
      if (length(ours) != length(theirs)) {
        failures <- c(failures, paste(t, m, "count"))
        next
      }
      if (threads == 1) {
        single <- ours
        check(sprintf("%s %s%s (relative)", t, m, if (binary) " binary" else ""), relative(ours, theirs), 1e-12)
      } else if (!identical(ours, single)) {
        failures <- c(failures, paste(t, m, "differs between 1 and 3 threads"))
      }
    }
  }
}

# 2. The db-RDAs.
read_result <- function(lines) {
  fields <- strsplit(lines, " ", fixed = TRUE)
  keys <- vapply(fields, `[`, "", 1)
  values <- lapply(fields, function(f) as.numeric(f[-1]))
  list(get = function(key) unlist(values[keys == key]),
       rows = function(key) do.call(rbind, values[keys == key]))
}
same_up_to_sign <- function(ours, theirs) {
  worst <- 0
  for (c in seq_len(ncol(theirs))) {
    sign <- if (sum(ours[, c] * theirs[, c]) >= 0) 1 else -1
    worst <- max(worst, max(abs(sign * ours[, c] - theirs[, c])) / max(abs(theirs[, c])))
  }
  worst
}
dbrda_case <- function(name, species, env, distance, binary = FALSE, add = FALSE, sqrt.dist = FALSE) {
  path <- write_table(species, paste0(name, "-species.txt"))
  x <- model.matrix(~ ., data = env)[, -1, drop = FALSE]
  design <- write_table(x, paste0(name, "-design.txt"))
  vegan_distance <- if (distance %in% names(vegan_name)) vegan_name[[distance]] else distance
  # The distances are given, not their method: dbrda() passes no binary =
  # on to vegdist().
  distances <- vegdist(species, vegan_distance, binary = binary)
  mod <- dbrda(distances ~ ., data = env, add = add, sqrt.dist = sqrt.dist)
  r <- read_result(run("dbrda", path, distance, as.integer(binary), as.integer(sqrt.dist),
                       if (isFALSE(add)) "none" else add, design, 2))
  eig <- unname(mod$CCA$eig)
  k <- length(eig)
  if (length(r$get("eigenvalues")) != k) {
    failures <<- c(failures, paste(name, "constrained axes"))
    return()
  }
  if (length(r$get("residual")) != length(mod$CA$eig)) failures <<- c(failures, paste(name, "residual axes"))
  limit <- 1e-9
  check(paste(name, "constrained eigenvalues (relative)"), relative(r$get("eigenvalues"), eig), limit)
  check(paste(name, "residual eigenvalues (relative)"), relative(r$get("residual"), unname(mod$CA$eig)), limit)
  check(paste(name, "total inertia (relative)"), relative(r$get("total"), mod$tot.chi), limit)
  check(paste(name, "constrained inertia (relative)"), relative(r$get("constrained"), mod$CCA$tot.chi), limit)
  r2 <- RsquareAdj(mod)
  check(paste(name, "R squared (relative)"), relative(r$get("r2"), r2$r.squared), limit)
  check(paste(name, "adjusted R squared (relative)"), relative(r$get("adjusted"), r2$adj.r.squared), limit)
  constant <- if (is.null(mod$ac)) 0 else mod$ac
  check(paste(name, "additive constant (relative)"), if (constant == 0) abs(r$get("constant")) else
        relative(r$get("constant"), constant), limit)
  # The site scores in the RDA's form: unit scores times sqrt(|eigenvalue| (n - 1)).
  n <- nrow(species)
  lc <- scores(mod, display = "lc", scaling = 0, choices = seq_len(k))
  lc <- sweep(lc, 2, sqrt(abs(eig) * (n - 1)), `*`)
  check(paste(name, "site scores (relative to each axis's largest, up to its sign)"),
        same_up_to_sign(r$rows("site"), lc), limit)
  biplot <- r$rows("biplot")
  theirs <- mod$CCA$biplot[colnames(x)[biplot[, 1]], , drop = FALSE]
  check(paste(name, "biplot scores (up to sign)"),
        max(pmin(abs(biplot[, -1] - theirs), abs(biplot[, -1] + theirs))), limit)
}
dbrda_case("dune-bray", dune, dune.env[, c("A1", "Management")], "bray")
dbrda_case("dune-jaccard-binary", dune, dune.env[, c("A1", "Management")], "jaccard", binary = TRUE)
dbrda_case("dune-bray-lingoes", dune, dune.env[, c("A1", "Management")], "bray", add = "lingoes")
dbrda_case("dune-bray-cailliez", dune, dune.env[, c("A1", "Management")], "bray", add = "cailliez")
dbrda_case("dune-manhattan-sqrt", dune, dune.env[, c("A1", "Management")], "manhattan", sqrt.dist = TRUE)
dbrda_case("varespec-euclidean", varespec, varechem[, c("N", "P", "K", "Al")], "euclidean")
# Euclidean distances need no constant, and get none from either method.
dbrda_case("dune-euclidean-cailliez", dune, dune.env[, c("A1", "Management")], "euclidean", add = "cailliez")
dbrda_case("varespec-euclidean-lingoes", varespec, varechem[, c("N", "P", "K", "Al")], "euclidean",
           add = "lingoes")
dbrda_case("varespec-bray", varespec, varechem[, c("N", "P", "K", "Al", "pH")], "bray")

if (length(failures) > 0) {
  cat("failed:", paste(failures, collapse = "; "), "\n")
  quit(status = 1)
}
