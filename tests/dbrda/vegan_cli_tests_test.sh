#!/usr/bin/env bash
# The command line's tests of a db-RDA against vegan's anova() of dbrda(),
# by model, margin, terms and axis, given the same shuffleSet() matrix.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_cli_tests.R" "$work"
cases=()
for case in "$work"/*/; do
  case="${case%/}"
  cases+=("$case")
  mapfile -t options < "$case/options.txt"
  (cd "$case" && "$program" -s spe.csv -e env.csv -o scores.csv --summary summary.json "${options[@]}" 2> stderr.txt) ||
    { echo "$case:"; cat "$case/stderr.txt"; exit 1; }
done
/usr/bin/python3 "$here/../rda/vegan_designs_compare.py" "${cases[@]}"
