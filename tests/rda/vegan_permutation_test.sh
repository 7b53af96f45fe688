#!/usr/bin/env bash
# The permutation tests against R's vegan: one permutation matrix given to
# both, whole model and by margin; and the program's own permutations.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_permutations.R" "$work"
status=0
for case in "$work"/*/; do
  (cd "$case" &&
    "$program" -s spe.csv -e env.csv -o scores.csv --permutations permutations.txt --summary summary-model.json &&
    "$program" -s spe.csv -e env.csv -o scores.csv --force --permutations permutations.txt --by margin \
      --summary summary-margin.json &&
    "$program" -s spe.csv -e env.csv -o scores.csv --force --permutations 999 --summary summary-999.json) ||
    { status=1; continue; }
  /usr/bin/python3 "$here/vegan_permutation_compare.py" "$case" || status=1
done
exit "$status"
