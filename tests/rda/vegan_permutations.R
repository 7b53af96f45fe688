# vegan's permutation tests of the RDA cases, with one permutation matrix
# made by shuffleSet() and given to both vegan and the program: for each
# case a folder with the tables, the matrix as write.table() writes it, and
# vegan's anova() tables of the whole model and by margin.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(varespec); data(varechem); data(dune); data(dune.env); data(mite); data(mite.env)

write_case <- function(name, species, env, permutations = 199) {
  dir <- file.path(out, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  set.seed(11)
  perm <- shuffleSet(nrow(species), permutations)
  write.table(perm, file.path(dir, "permutations.txt"))
  mod <- rda(species ~ ., data = env)
  for (by in c("model", "margin")) {
    tab <- if (by == "model") anova(mod, permutations = perm) else anova(mod, permutations = perm, by = "margin")
    rows <- data.frame(term = if (by == "model") c("model", "Residual") else rownames(tab),
                       df = tab$Df, variance = tab$Variance, F = tab$F, p = tab[["Pr(>F)"]])
    write.csv(rows, file.path(dir, paste0("anova-", by, ".csv")), row.names = FALSE)
  }
  # With the program's own permutations: vegan's p for 999 of its own.
  set.seed(12)
  tab <- anova(mod, permutations = 999)
  writeLines(format(tab[["Pr(>F)"]][1], digits = 17), file.path(dir, "p-999.txt"))
}

write_case("varechem", varespec, varechem[, c("N", "P", "K", "Al")])
write_case("dune-management", dune, dune.env[, c("A1", "Management")])
write_case("mite-topo", mite, mite.env[, c("SubsDens", "WatrCont", "Topo")])
