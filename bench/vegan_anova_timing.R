# Times vegan's permutation tests on the tables of the RDA benchmark's
# smaller case, 999 permutations, the whole model and by margin, so that
# the comparison in the README can be run again:
#
#   build/bench/species_scores_rda_bench --write /tmp/rda 1000 2000 10
#   Rscript bench/vegan_anova_timing.R /tmp/rda
#   time build/species-scores -s /tmp/rda/species.csv -e /tmp/rda/env.csv -o /tmp/rda/scores.csv --force \
#     --permutations 999 --summary /tmp/rda/summary.json            (and again with --by margin, terms, axis)
suppressMessages(library(vegan))
dir <- commandArgs(trailingOnly = TRUE)[1]
species <- read.csv(file.path(dir, "species.csv"), row.names = 1)
env <- read.csv(file.path(dir, "env.csv"), row.names = 1)
mod <- rda(species ~ ., data = env)
model <- system.time(anova(mod, permutations = 999, parallel = 1))
margin <- system.time(anova(mod, permutations = 999, by = "margin", parallel = 1))
terms <- system.time(anova(mod, permutations = 999, by = "terms", parallel = 1))
axis <- system.time(anova(mod, permutations = 999, by = "axis", parallel = 1))
cat(sprintf("vegan %s, 999 permutations: whole model %.1f s, by margin %.1f s, by terms %.1f s, by axis %.1f s (elapsed)\n",
            packageVersion("vegan"), model[["elapsed"]], margin[["elapsed"]], terms[["elapsed"]], axis[["elapsed"]]))
