# Times R's vegan on the tables of the RDA benchmark's smaller case, so
# that the comparison in the README can be run again:
#
#   build/bench/species_scores_rda_bench --write /tmp/rda 1000 2000 10
#   Rscript bench/vegan_rda_timing.R /tmp/rda
#   time build/species-scores -s /tmp/rda/species.csv -e /tmp/rda/env.csv -o /tmp/rda/scores.csv --force
suppressMessages(library(vegan))
dir <- commandArgs(trailingOnly = TRUE)[1]
species <- read.csv(file.path(dir, "species.csv"), row.names = 1)
env <- read.csv(file.path(dir, "env.csv"), row.names = 1)
read <- system.time({
  species <- read.csv(file.path(dir, "species.csv"), row.names = 1)
  env <- read.csv(file.path(dir, "env.csv"), row.names = 1)
})
fit <- system.time(mod <- rda(species ~ ., data = env))
scores <- system.time(s <- scores(mod, display = "species", scaling = 0, choices = 1:10))
cat(sprintf("vegan %s: reading %.2f s, rda() %.2f s, species scores %.2f s (elapsed)\n",
            packageVersion("vegan"), read[["elapsed"]], fit[["elapsed"]], scores[["elapsed"]]))
