# Times vegan's dbrda() of Bray-Curtis distances and its anova() by 999
# permutations on the tables of the RDA benchmark's smaller case, for the
# comparison in the README:
#
#   build/bench/species_scores_rda_bench --write /tmp/rda 1000 2000 10
#   Rscript bench/vegan_dbrda_timing.R /tmp/rda
#   time build/species-scores -s /tmp/rda/species.csv -e /tmp/rda/env.csv -o /tmp/rda/scores.csv --force \
#     --distance bray --permutations 999 --summary /tmp/rda/summary.json
suppressMessages(library(vegan))
dir <- commandArgs(trailingOnly = TRUE)[1]
species <- read.csv(file.path(dir, "species.csv"), row.names = 1)
env <- read.csv(file.path(dir, "env.csv"), row.names = 1)
fit <- system.time(mod <- dbrda(species ~ ., data = env, distance = "bray"))
test <- system.time(anova(mod, permutations = 999, parallel = 1))
cat(sprintf("vegan %s: dbrda() %.1f s, anova() with 999 permutations %.1f s (elapsed)\n",
            packageVersion("vegan"), fit[["elapsed"]], test[["elapsed"]]))
