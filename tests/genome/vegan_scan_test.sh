#!/usr/bin/env bash
# A genome scan against R's vegan: 100 individuals x 5,000 loci made in R
# with loci that follow two of the variables, as .lfmm; the scan's
# eigenvalues, R squared, loadings (vegan's species scores in scaling 0)
# and fitted site scores (vegan's u times the singular values), within
# 1e-9, axes turned as the program turns them; then a partial scan (a
# condition and covariables) the same way; and the scans' permutation
# tests against vegan's anova() given the same shuffleSet() matrix (F
# within 1e-9, p exactly).
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > make.R <<'R'
suppressMessages(library(vegan))
set.seed(2718)
n <- 100; p <- 5000
env <- data.frame(temp = rnorm(n), rain = runif(n), soil = factor(sample(c("a", "b", "c"), n, TRUE)))
cov <- data.frame(pc1 = rnorm(n))
freq <- runif(p, 0.05, 0.95)
effect <- matrix(rnorm(2 * p, 0, 0.3), 2)
G <- sapply(seq_len(p), function(j)
  rbinom(n, 2, plogis(qlogis(freq[j]) + env$temp * effect[1, j] + env$rain * effect[2, j] + cov$pc1 * 0.2)))
G <- G[, apply(G, 2, function(g) length(unique(g)) > 1)]
write.table(G, "g.lfmm", row.names = FALSE, col.names = FALSE)
write.csv(env, "env.csv", row.names = FALSE)
write.csv(cov, "cov.csv", row.names = FALSE)
save_fit <- function(m, name) {
  ev <- m$CCA$eig
  write.csv(data.frame(ev = ev, r2 = RsquareAdj(m)$r.squared, adj = RsquareAdj(m)$adj.r.squared),
            paste0(name, "-eig.csv"), row.names = FALSE)
  write.csv(scores(m, "species", scaling = 0, choices = seq_along(ev)), paste0(name, "-loadings.csv"))
  write.csv(m$CCA$u %*% diag(sqrt((n - 1) * ev)), paste0(name, "-sites.csv"))
}
full <- rda(G ~ temp + rain + soil, data = env)
partial <- rda(G ~ rain + soil + Condition(temp + pc1), data = cbind(env, cov))
save_fit(full, "full")
save_fit(partial, "partial")
perm <- shuffleSet(n, 99)
write.table(perm, "perm.txt", row.names = FALSE, col.names = FALSE)
save_test <- function(a, name) {
  dir.create(name)
  write.csv(data.frame(term = rownames(a), df = a$Df, variance = a[[2]], F = a$F, p = a$`Pr(>F)`),
            file.path(name, "vegan.csv"), row.names = FALSE)
  writeLines(as.character(attr(a, "heading")[1]), file.path(name, "heading.txt"))
}
save_test(anova(full, permutations = perm, by = "axis"), "full-axis")
save_test(anova(full, permutations = perm, by = "margin"), "full-margin")
save_test(anova(partial, permutations = perm, by = "terms"), "partial-terms")
save_test(anova(partial, permutations = perm), "partial-model")
R
Rscript make.R
"$program" -g g.lfmm -e env.csv --loci full-loci.csv --site-scores full-sites-ours.csv --summary full.json
"$program" -g g.lfmm -e env.csv --condition temp --covariables cov.csv --loci partial-loci.csv \
  --site-scores partial-sites-ours.csv --summary partial.json --chunk-loci 333 -j 3
scan_test() {
  local name="$1"
  shift
  "$program" -g g.lfmm -e env.csv --summary "$name/summary.json" --permutations perm.txt "$@"
}
scan_test full-axis --by axis -j 4
scan_test full-margin --by margin --chunk-loci 500
scan_test partial-terms --condition temp --covariables cov.csv --by terms
scan_test partial-model --condition temp --covariables cov.csv --chunk-loci 77 -j 3
/usr/bin/python3 "$here/../rda/vegan_designs_compare.py" full-axis full-margin partial-terms partial-model
cat > compare.R <<'R'
status <- 0
check <- function(what, difference, tolerance) {
  cat(sprintf("%-28s %.3g\n", what, difference))
  if (!(difference <= tolerance)) status <<- 1
}
for (name in c("full", "partial")) {
  want <- read.csv(paste0(name, "-eig.csv"))
  summary <- jsonlite::fromJSON(paste0(name, ".json"))
  k <- nrow(want)
  check(paste(name, "axes"), abs(length(summary$axes$eigenvalue) - k), 0)
  check(paste(name, "eigenvalues"), max(abs(summary$axes$eigenvalue - want$ev) / want$ev), 1e-9)
  check(paste(name, "R squared"), abs(summary$r_squared - want$r2[1]), 1e-9)
  check(paste(name, "adjusted R squared"), abs(summary$adjusted_r_squared - want$adj[1]), 1e-9)
  loci <- read.csv(paste0(name, "-loci.csv"))
  ours <- as.matrix(loci[, paste0("RDA", seq_len(k))])
  theirs <- as.matrix(read.csv(paste0(name, "-loadings.csv"), row.names = 1))
  turn <- sign(colSums(ours * theirs))
  check(paste(name, "loadings"), max(abs(ours - sweep(theirs, 2, turn, "*"))), 1e-9)
  sites <- as.matrix(read.csv(paste0(name, "-sites-ours.csv"), row.names = 1))
  theirs <- as.matrix(read.csv(paste0(name, "-sites.csv"), row.names = 1))
  check(paste(name, "site scores"), max(abs(sites - sweep(theirs, 2, turn, "*"))), 1e-9)
  check(paste(name, "loci"), abs(summary$loci$kept - nrow(loci)), 0)
}
quit(status = status)
R
Rscript compare.R
