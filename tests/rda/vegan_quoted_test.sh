#!/usr/bin/env bash
# Tables as R's write.csv() exports them, factors in quotes: the program
# reads a column quoted in every cell as a factor, with no --factor, and
# gives vegan's rda(Y ~ ., env) R squared and eigenvalues.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript - "$work" <<'R'
suppressMessages(library(vegan))
out <- commandArgs(trailingOnly = TRUE)[1]
data(dune); data(dune.env); data(mite); data(mite.env)
for (case in list(list("dune", dune, dune.env), list("mite", mite, mite.env))) {
  dir <- file.path(out, case[[1]])
  dir.create(dir)
  write.csv(case[[2]], file.path(dir, "spe.csv"))
  write.csv(case[[3]], file.path(dir, "env.csv"))
  mod <- rda(case[[2]] ~ ., data = case[[3]])
  writeLines(format(c(RsquareAdj(mod)$r.squared, mod$CCA$eig), digits = 17), file.path(dir, "vegan.txt"))
}
R
status=0
for case in "$work"/*/; do
  (cd "$case" && "$program" -s spe.csv -e env.csv -o scores.csv --summary summary.json -v 2> verbose.txt)
  /usr/bin/python3 - "$case" <<'PY' || status=1
import json, sys
case = sys.argv[1]
vegan = [float(v) for v in open(f"{case}/vegan.txt").read().split()]
summary = json.load(open(f"{case}/summary.json"))
ours = [summary["r_squared"]] + [axis["eigenvalue"] for axis in summary["axes"]]
worst = max(abs(a - b) / abs(b) for a, b in zip(ours, vegan)) if len(ours) == len(vegan) else float("inf")
factors = [line for line in open(f"{case}/verbose.txt") if "factors:" in line]
print(f"{case}: R squared and {len(vegan) - 1} eigenvalues within {worst:.3g}; {factors[0].strip() if factors else 'no factors'}")
sys.exit(0 if worst <= 1e-12 else 1)
PY
done
exit "$status"
