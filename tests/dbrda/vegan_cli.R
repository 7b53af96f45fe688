# vegan's dbrda() for the command line's distance-based RDA: for each case
# the tables as write.csv() writes them, the program's options, and
# vegan's constrained and residual eigenvalues, R squared and adjusted R
# squared, site scores of the constrained axes (scaling 0 times
# sqrt((n - 1) eigenvalue), the program's fitted site scores), biplot
# scores, centroids (times the same), and a partial model's conditional
# inertia.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(dune); data(dune.env); data(varespec); data(varechem)

write_case <- function(name, species, env, options, model, d = NULL) {
  dir <- file.path(out, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  if (!is.null(d)) write.csv(as.matrix(d), file.path(dir, "d.csv"))
  writeLines(options, file.path(dir, "options.txt"))
  eig <- model$CCA$eig
  write.csv(data.frame(eigenvalue = unname(eig)), file.path(dir, "eig.csv"), row.names = FALSE)
  write.csv(data.frame(eigenvalue = unname(model$CA$eig)), file.path(dir, "residual.csv"), row.names = FALSE)
  r2 <- RsquareAdj(model)
  write.csv(data.frame(r2 = r2$r.squared, adj = r2$adj.r.squared), file.path(dir, "r2.csv"), row.names = FALSE)
  u <- model$CCA$u
  length <- sqrt((nrow(u) - 1) * abs(eig))
  write.csv(sweep(u, 2, length, "*"), file.path(dir, "sites.csv"))
  # The biplot scores of the numeric constraints, the centroids of the
  # factors' levels, named as the program names them.
  bp <- model$CCA$biplot[rownames(model$CCA$biplot) %in% names(env), , drop = FALSE]
  write.csv(bp, file.path(dir, "biplot.csv"))
  if (!is.null(model$CCA$centroids)) {
    cn <- sweep(model$CCA$centroids, 2, length, "*")
    factors <- names(env)[sapply(env, is.factor)]
    for (f in factors) rownames(cn) <- sub(paste0("^", f), paste0(f, ":"), rownames(cn))
    write.csv(cn, file.path(dir, "centroids.csv"))
  }
  if (!is.null(model$pCCA))
    write.csv(data.frame(conditional = model$pCCA$tot.chi), file.path(dir, "conditional.csv"), row.names = FALSE)
}

env <- dune.env[, c("A1", "Management")]
write_case("dune-bray", dune, env, c("--distance", "bray"), dbrda(dune ~ ., env, distance = "bray"))
# dbrda() does not pass binary = TRUE on to vegdist(): the distances are given.
jaccard <- vegdist(dune, "jaccard", binary = TRUE)
write_case("dune-jaccard-binary", dune, env, c("--distance", "jaccard", "--binary"), dbrda(jaccard ~ ., env))
write_case("dune-bray-lingoes", dune, env, c("--distance", "bray", "--add", "lingoes"),
           dbrda(dune ~ ., env, distance = "bray", add = "lingoes"))
write_case("dune-sqrt-manhattan", dune, env, c("--distance", "manhattan", "--sqrt-distances"),
           dbrda(dune ~ ., env, distance = "manhattan", sqrt.dist = TRUE))
chem <- varechem[, c("N", "P", "K", "Al")]
write_case("varespec-euclidean", varespec, chem, c("--distance", "euclidean"),
           dbrda(varespec ~ ., chem, distance = "euclidean"))
bray <- vegdist(varespec, "bray")
write_case("varespec-given", varespec, chem, c("--distances", "d.csv"), dbrda(bray ~ ., chem), d = bray)

# Partial models: the conditions' part taken out of Gower's matrix first.
write_case("dune-bray-partial", dune, env, c("--distance", "bray", "--condition", "A1"),
           dbrda(dune ~ Management + Condition(A1), env, distance = "bray"))
write_case("dune-bray-lingoes-partial", dune, env, c("--distance", "bray", "--add", "lingoes", "--condition", "A1"),
           dbrda(dune ~ Management + Condition(A1), env, distance = "bray", add = "lingoes"))
write_case("varespec-bray-partial", varespec, chem, c("--distance", "bray", "--condition", "K,Al"),
           dbrda(varespec ~ N + P + Condition(K + Al), chem, distance = "bray"))
write_case("varespec-given-partial", varespec, chem, c("--distances", "d.csv", "--condition", "P"),
           dbrda(bray ~ N + K + Al + Condition(P), chem), d = bray)
# Factors among the conditions and the constraints (unordered, so that
# vegan's contrasts are the program's).
env4 <- data.frame(A1 = dune.env$A1, Use = factor(dune.env$Use, ordered = FALSE),
                   Management = dune.env$Management, Moisture = factor(dune.env$Moisture, ordered = FALSE))
write_case("dune-bray-factor-conditions", dune, env4, c("--distance", "bray", "--condition", "A1,Use"),
           dbrda(dune ~ Management + Moisture + Condition(A1 + Use), env4, distance = "bray"))
