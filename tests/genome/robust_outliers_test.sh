#!/usr/bin/env bash
# The outlier loci of a scan against the recipe in R: robust::covRob(
# estim = "pairwiseGK")$dist of the loci's first K loadings, lambda =
# median(d2) / qchisq(0.5, K), p = pchisq(d2 / lambda, K, lower.tail =
# FALSE), q = p.adjust(p, "BH"); distances, p and q within 1e-6 and the
# same outliers, for K = 2 and 3. Skipped (77) without Debian's
# r-cran-robust.
set -euo pipefail
program="$1"
Rscript -e 'quit(status = !requireNamespace("robust", quietly = TRUE))' > /dev/null 2>&1 ||
  { echo "R's robust is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > make.R <<'R'
set.seed(99)
n <- 80; p <- 3000
env <- data.frame(temp = rnorm(n), rain = rnorm(n), wind = rnorm(n))
effect <- matrix(rnorm(3 * p, 0, 0.05), 3)
effect[, 1:30] <- effect[, 1:30] + 1.5 # loci under selection
freq <- runif(p, 0.1, 0.9)
G <- sapply(seq_len(p), function(j)
  rbinom(n, 2, plogis(qlogis(freq[j]) + as.matrix(env) %*% effect[, j])))
G <- G[, apply(G, 2, function(g) length(unique(g)) > 1)]
write.table(G, "g.lfmm", row.names = FALSE, col.names = FALSE)
write.csv(env, "env.csv", row.names = FALSE)
R
Rscript make.R
cat > compare.R <<'R'
suppressMessages(library(robust))
K <- as.integer(commandArgs(TRUE)[1])
loci <- read.csv(commandArgs(TRUE)[2])
summary <- jsonlite::fromJSON(commandArgs(TRUE)[3])
d <- covRob(as.matrix(loci[, paste0("RDA", seq_len(K))]), estim = "pairwiseGK")$dist
lambda <- median(d) / qchisq(0.5, K)
p <- pchisq(d / lambda, K, lower.tail = FALSE)
q <- p.adjust(p, "BH")
differences <- c(distance = max(abs(loci$distance - d) / pmax(1, d)), p = max(abs(loci$p - p)),
                 q = max(abs(loci$q - q)), lambda = abs(summary$outliers$lambda - lambda))
print(differences)
same <- identical(loci$outlier, q < 0.05) && summary$outliers$count == sum(q < 0.05)
cat("outliers:", sum(q < 0.05), if (same) "the same" else "DIFFERENT", "\n")
quit(status = !(all(differences <= 1e-6) && same && sum(q < 0.05) > 0))
R
status=0
for K in 2 3; do
  "$program" -g g.lfmm -e env.csv --outliers "$K" --loci "loci$K.csv" --summary "s$K.json"
  Rscript compare.R "$K" "loci$K.csv" "s$K.json" || status=1
done
exit "$status"
