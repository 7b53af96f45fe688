#!/usr/bin/env bash
# The README's R round trip, run for real: write.csv() tables in, the
# program through system2(), read.csv() of its output equal to the scores
# computed in R itself (source 1: the slope of each species on each axis).
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
SPECIES_SCORES="$program" Rscript --vanilla - <<'R'
set.seed(7)
species <- matrix(rpois(25 * 6, 4), 25, 6, dimnames = list(paste0("site", 1:25), c("Carex panicea", "Juncus, sp.", "a\"b", paste0("sp", 4:6))))
fitted <- matrix(rnorm(25 * 3), 25, 3, dimnames = list(paste0("site", 1:25), paste0("RDA", 1:3)))
write.csv(species, "species.csv")
write.csv(fitted, "fitted.csv")
status <- system2(Sys.getenv("SPECIES_SCORES"),
                  c("--species", "species.csv", "--fitted", "fitted.csv", "--source", "rda", "--output", "scores.csv"))
stopifnot(status == 0)
scores <- read.csv("scores.csv", row.names = 1, check.names = FALSE)
stopifnot(identical(rownames(scores), colnames(species)), identical(colnames(scores), colnames(fitted)))
# The slope of each species on each axis, as R computes it: equal to the
# last few bits (the program's order of operations is its own).
slope <- outer(seq_len(ncol(species)), seq_len(ncol(fitted)),
               Vectorize(function(i, k) cov(species[, i], fitted[, k]) / var(fitted[, k])))
stopifnot(max(abs(as.matrix(scores) - slope)) < 1e-12)
# read.csv reads the shortest texts back to the very doubles the file holds.
text <- readLines("scores.csv")[-1]
again <- sapply(strsplit(text, ","), function(cells) tail(cells, 3))
stopifnot(identical(unname(as.matrix(scores)), unname(t(matrix(as.numeric(again), 3)))))
cat("R round trip: ok\n")
R
