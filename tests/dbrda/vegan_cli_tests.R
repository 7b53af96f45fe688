# vegan's permutation tests of dbrda() for the command line's db-RDA, in
# the form of the RDA's test comparisons (tests/rda/vegan_designs.R): the
# tables, the program's options, a shared shuffleSet() matrix and vegan's
# anova() table.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(dune); data(dune.env)
set.seed(31)
perm <- shuffleSet(20, 199)
env <- dune.env[, c("A1", "Management")]
cases <- list(list("bray", "bray", FALSE, character(0)),
              list("jaccard-binary", "jaccard", TRUE, "--binary"),
              list("bray-lingoes", "bray", FALSE, c("--add", "lingoes")))
for (case in cases) for (by in c("model", "margin", "terms", "axis")) {
  dir <- file.path(out, paste0("dune-", case[[1]], "-", by))
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(dune, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  write.table(perm, file.path(dir, "perm.txt"), row.names = FALSE, col.names = FALSE)
  d <- vegdist(dune, case[[2]], binary = case[[3]])
  mod <- if (case[[1]] == "bray-lingoes") dbrda(d ~ A1 + Management, env, add = "lingoes") else
    dbrda(d ~ A1 + Management, env)
  a <- if (by == "model") anova(mod, permutations = perm) else anova(mod, permutations = perm, by = by)
  write.csv(data.frame(term = rownames(a), df = a$Df, variance = a[[2]], F = a$F, p = a$`Pr(>F)`),
            file.path(dir, "vegan.csv"), row.names = FALSE)
  writeLines(as.character(attr(a, "heading")[1]), file.path(dir, "heading.txt"))
  writeLines(c("--distance", case[[2]], case[[4]], "--by", by, "--permutations", "perm.txt"),
             file.path(dir, "options.txt"))
}

# Partial models: by axis, the axes of the constrained part given the
# conditions. Factors unordered, so that vegan's contrasts are the
# program's; varespec's 24 sites have a matrix of their own.
data(varespec); data(varechem)
set.seed(7)
perm24 <- shuffleSet(24, 199)
dune4 <- data.frame(A1 = dune.env$A1, Management = dune.env$Management,
                    Moisture = factor(dune.env$Moisture, ordered = FALSE))
chem <- varechem[, c("N", "P", "K", "Al", "Ca")]
partial <- list(
  list("dune-bray-partial", dune, dune4, perm, c("--distance", "bray", "--condition", "A1"),
       function(d) dbrda(d ~ Management + Moisture + Condition(A1), dune4), "bray"),
  list("dune-bray-lingoes-partial", dune, dune4, perm,
       c("--distance", "bray", "--add", "lingoes", "--condition", "A1"),
       function(d) dbrda(d ~ Management + Moisture + Condition(A1), dune4, add = "lingoes"), "bray"),
  list("varespec-bray-partial", varespec, chem, perm24, c("--distance", "bray", "--condition", "K,Al"),
       function(d) dbrda(d ~ N + P + Ca + Condition(K + Al), chem), "bray"))
for (case in partial) for (by in c("model", "margin", "terms", "axis")) {
  dir <- file.path(out, paste0(case[[1]], "-", by))
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(case[[2]], file.path(dir, "spe.csv"))
  write.csv(case[[3]], file.path(dir, "env.csv"))
  write.table(case[[4]], file.path(dir, "perm.txt"), row.names = FALSE, col.names = FALSE)
  mod <- case[[6]](vegdist(case[[2]], case[[7]]))
  a <- if (by == "model") anova(mod, permutations = case[[4]]) else anova(mod, permutations = case[[4]], by = by)
  write.csv(data.frame(term = rownames(a), df = a$Df, variance = a[[2]], F = a$F, p = a$`Pr(>F)`),
            file.path(dir, "vegan.csv"), row.names = FALSE)
  writeLines(as.character(attr(a, "heading")[1]), file.path(dir, "heading.txt"))
  writeLines(c(case[[5]], "--by", by, "--permutations", "perm.txt"), file.path(dir, "options.txt"))
}
