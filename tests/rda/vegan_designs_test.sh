#!/usr/bin/env bash
# Partial models, tests by model, margin, terms and axis, and restricted
# permutations, against vegan's anova() on vegan's data: given the same
# shuffleSet() matrix, or by complete enumeration of a small design.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_designs.R" "$work" 2> /dev/null
cases=()
for case in "$work"/*/; do
  case="${case%/}"
  cases+=("$case")
  mapfile -t options < "$case/options.txt"
  (cd "$case" && "$program" -s spe.csv -e env.csv -o scores.csv --summary summary.json "${options[@]}" 2> stderr.txt) ||
    { echo "$case:"; cat "$case/stderr.txt"; exit 1; }
done
/usr/bin/python3 "$here/vegan_designs_compare.py" "${cases[@]}"
