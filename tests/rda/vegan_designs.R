# vegan's permutation tests of partial models, by every `by`, and of
# restricted designs: for each case a folder with the tables as
# write.csv() writes them, the program's options, the permutations when
# they are shared (a shuffleSet() matrix), and vegan's table (term, Df,
# Variance, F, p) with the number of permutations it ran.
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(dune); data(dune.env); data(mite); data(mite.env); data(varespec); data(varechem)

write_case <- function(name, species, env, formula_rhs, by, options, perm = NULL, how_ = NULL, covariables = NULL,
                       cutoff = 1) {
  dir <- file.path(out, name)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  write.csv(species, file.path(dir, "spe.csv"))
  write.csv(env, file.path(dir, "env.csv"))
  data <- env
  if (!is.null(covariables)) {
    write.csv(covariables, file.path(dir, "cov.csv"))
    data <- cbind(env, covariables)
  }
  mod <- rda(as.formula(paste("species ~", formula_rhs)), data = data)
  permutations <- if (!is.null(perm)) perm else how_
  if (!is.null(perm)) write.table(perm, file.path(dir, "perm.txt"), row.names = FALSE, col.names = FALSE)
  a <- if (by == "model") anova(mod, permutations = permutations) else
    anova(mod, permutations = permutations, by = by, cutoff = cutoff)
  table <- data.frame(term = rownames(a), df = a$Df, variance = a$Variance, F = a$F, p = a$`Pr(>F)`)
  write.csv(table, file.path(dir, "vegan.csv"), row.names = FALSE)
  writeLines(as.character(attr(a, "heading")[1]), file.path(dir, "heading.txt"))
  writeLines(options, file.path(dir, "options.txt"))
}

set.seed(29)
p20 <- shuffleSet(20, 199)
env <- dune.env[, c("A1", "Management")]
for (by in c("model", "margin", "terms", "axis"))
  write_case(paste0("dune-partial-", by), dune, env, "Management + Condition(A1)", by,
             c("--condition", "A1", "--by", by, "--permutations", "perm.txt"), perm = p20)
write_case("dune-terms", dune, dune.env[, c("A1", "Moisture", "Management")], "A1 + Moisture + Management", "terms",
           c("--by", "terms", "--permutations", "perm.txt", "--factor", "Moisture"), perm = p20)
# A variable that is a combination of another: by margin each is tested
# given the other, and neither has anything of its own (Df 0).
aliased <- data.frame(A1 = dune.env$A1, A2 = 2 * dune.env$A1 + 1, Moisture = dune.env$Moisture)
write_case("dune-aliased-margin", dune, aliased, "A1 + A2 + Moisture", "margin",
           c("--by", "margin", "--factor", "Moisture", "--permutations", "perm.txt"), perm = p20)
p70 <- shuffleSet(70, 199)
menv <- mite.env[, c("SubsDens", "WatrCont", "Topo")]
for (by in c("model", "terms", "axis"))
  write_case(paste0("mite-partial-", by), mite, menv, "Topo + Condition(SubsDens + WatrCont)", by,
             c("--condition", "SubsDens,WatrCont", "--by", by, "--permutations", "perm.txt"), perm = p70)
write_case("mite-axis-cutoff", mite, mite.env[, c("SubsDens", "WatrCont", "Shrub", "Topo")],
           "SubsDens + WatrCont + Shrub + Topo", "axis",
           c("--by", "axis", "--axis-cutoff", "0.1", "--permutations", "perm.txt"), perm = p70, cutoff = 0.1)
p24 <- shuffleSet(24, 199)
write_case("varespec-covariables", varespec, varechem[, c("Al", "K", "Ca")], "Al + K + Ca + Condition(N + P)",
           "margin", c("--covariables", "cov.csv", "--by", "margin", "--permutations", "perm.txt"), perm = p24,
           covariables = varechem[, c("N", "P")])
# Complete enumeration, without a shared matrix: series within four
# blocks of five (625 permutations) and a 4 x 5 grid (20).
benv <- data.frame(A1 = dune.env$A1, block = factor(rep(c("a", "b", "c", "d"), each = 5)))
write_case("dune-blocks-series", dune, benv, "A1 + Condition(block)", "model",
           c("--condition", "block", "--blocks", "block", "--within", "series", "--permutations", "999"),
           how_ = how(within = Within(type = "series"), blocks = benv$block, nperm = 999))
write_case("dune-grid", dune, dune.env[, c("A1", "Management")], "A1 + Management", "model",
           c("--within", "grid:4:5", "--permutations", "999"),
           how_ = how(within = Within(type = "grid", nrow = 4, ncol = 5), nperm = 999))
write_case("dune-grid-mirror", dune, dune.env[, c("A1", "Management")], "A1 + Management", "margin",
           c("--within", "grid:4:5", "--mirror", "--by", "margin", "--permutations", "999"),
           how_ = how(within = Within(type = "grid", nrow = 4, ncol = 5, mirror = TRUE), nperm = 999))
