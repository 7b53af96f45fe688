# vegan's side of bench/selection_bench.sh: ordiR2step() with 499
# permutations a step, and varpart() of four groups with each group's
# test given the others (499 permutations).
suppressMessages(library(vegan))
args <- commandArgs(trailingOnly = TRUE)
species <- read.csv(file.path(args[1], "species.csv"), row.names = 1)
env <- read.csv(file.path(args[1], "env.csv"), row.names = 1)
groups <- lapply(strsplit(strsplit(args[2], ";")[[1]], ","), function(g) env[, g, drop = FALSE])
s <- system.time(sel <- ordiR2step(rda(species ~ 1, env), scope = formula(rda(species ~ ., env)),
                                   permutations = how(nperm = 499), trace = FALSE))
p <- system.time({
  v <- do.call(varpart, c(list(species), groups))
  for (g in seq_along(groups))
    anova(rda(species, as.matrix(groups[[g]]), as.matrix(do.call(cbind, groups[-g]))), permutations = 499)
})
cat(sprintf("vegan %s: ordiR2step %.1f s (%d steps added), varpart + tests %.1f s (elapsed)\n", packageVersion("vegan"),
            s[["elapsed"]], nrow(sel$anova) - 1, p[["elapsed"]]))
