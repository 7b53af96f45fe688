# The reference results of R's vegan for the RDA cases of the comparison:
# for each case a folder with the tables as write.csv() writes them, the
# program's extra options, and vegan's eigenvalues, R squared, fitted site
# scores, species scores (scaling 0), biplot scores and aliased columns.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(varespec); data(varechem); data(dune); data(dune.env); data(mite); data(mite.env)

unordered <- function(env) {
  for (name in names(env)) if (is.ordered(env[[name]])) env[[name]] <- factor(env[[name]], ordered = FALSE)
  env
}

write_case <- function(name, species, env, options, fitted_species = species, scaled = FALSE) {
  dir <- file.path(out, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  writeLines(options, file.path(dir, "options.txt"))
  mod <- rda(fitted_species ~ ., data = env, scale = scaled)
  eig <- mod$CCA$eig
  k <- length(eig)
  write.csv(data.frame(eigenvalue = unname(eig)), file.path(dir, "eig.csv"), row.names = FALSE)
  write.csv(data.frame(eigenvalue = unname(mod$CA$eig)), file.path(dir, "residual.csv"), row.names = FALSE)
  r2 <- RsquareAdj(mod)
  write.csv(data.frame(r2 = r2$r.squared, adj = r2$adj.r.squared), file.path(dir, "r2.csv"), row.names = FALSE)
  u <- scores(mod, display = "species", scaling = 0, choices = seq_len(k))
  y <- scale(as.matrix(fitted_species), center = TRUE, scale = scaled)
  x <- model.matrix(~ ., data = env)
  fitted_values <- qr.fitted(qr(x), y)
  write.csv(fitted_values %*% u, file.path(dir, "sites.csv"))
  write.csv(u, file.path(dir, "species.csv"))
  write.csv(mod$CCA$biplot, file.path(dir, "biplot.csv"))
  # alias() stops where nothing is aliased.
  aliased <- if (is.null(mod$CCA$alias)) character(0) else alias(mod, names.only = TRUE)
  writeLines(aliased, file.path(dir, "alias.txt"))
}

write_case("varechem", varespec, varechem[, c("N", "P", "K", "Al")], character(0))
write_case("dune-management", dune, dune.env[, c("A1", "Management")], character(0))
write_case("mite-topo", mite, mite.env[, c("SubsDens", "WatrCont", "Topo")], character(0))
# Moisture's levels are written as numbers: the program is told it is a factor.
write_case("dune-hellinger", dune, unordered(dune.env[, c("A1", "Moisture")]),
           c("--transform", "hellinger", "--factor", "Moisture"), decostand(dune, "hellinger"))
# A correlation RDA: each species scaled to unit variance first.
write_case("varechem-scaled", varespec, varechem[, c("N", "P", "K", "Al")], "--scale", scaled = TRUE)
write_case("dune-hellinger-scaled", dune, dune.env[, c("A1", "Management")], c("--transform", "hellinger", "--scale"),
           decostand(dune, "hellinger"), scaled = TRUE)
aliased_env <- varechem[, c("N", "P", "K")]
aliased_env$NP <- aliased_env$N + 2 * aliased_env$P
aliased_env$Al <- varechem$Al
write_case("aliased", varespec, aliased_env, character(0))
