# vegan's dbrda() for the command line's distance-based RDA: for each case
# the tables as write.csv() writes them, the program's options, and
# vegan's constrained and residual eigenvalues, R squared and adjusted R
# squared, and site scores of the constrained axes (scaling 0 times
# sqrt((n - 1) eigenvalue), the program's fitted site scores).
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
  write.csv(sweep(u, 2, sqrt((nrow(u) - 1) * abs(eig)), "*"), file.path(dir, "sites.csv"))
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
