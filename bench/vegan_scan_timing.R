# Times vegan's rda() of a genotype table read from PLINK's .raw with
# data.table::fread, and its anova() by axis, for the README's comparison
# with the scan of the same file (the size of a published landscape
# genomics tutorial: 94 individuals x 42,587 loci, six variables):
#
#   plink1.9 --dummy 94 42587 0 --recode A --out /tmp/w
#   Rscript bench/vegan_scan_timing.R /tmp/w.raw env.csv 99
#   build/bench/species_scores_scan_bench --benchmark_filter=Tutorial   # the program's scan of such a file
#
# env.csv: the individuals' IID in its first column, then six variables.
# The test's time grows with the permutations: 99 here, where 999 would
# take ten times as long.
suppressMessages({
  library(vegan)
  library(data.table)
})
args <- commandArgs(trailingOnly = TRUE)
permutations <- if (length(args) >= 3) as.integer(args[3]) else 99L
read <- system.time({
  raw <- fread(args[1])
  genotypes <- as.matrix(raw[, -(1:6)])
  env <- read.csv(args[2], row.names = 1)
})
fit <- system.time(mod <- rda(genotypes ~ ., data = env))
test <- system.time(anova(mod, by = "axis", permutations = how(nperm = permutations), parallel = 1))
cat(sprintf("vegan %s: fread %.2f s, rda() %.2f s, anova(by = \"axis\") with %d permutations %.1f s (elapsed)\n",
            packageVersion("vegan"), read[["elapsed"]], fit[["elapsed"]], permutations, test[["elapsed"]]))
