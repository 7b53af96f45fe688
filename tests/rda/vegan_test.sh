#!/usr/bin/env bash
# The RDA against R's vegan on vegan's own data: eigenvalues, R squared,
# fitted site scores, species scores, biplot scores and aliased columns.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_reference.R" "$work"
status=0
for case in "$work"/*/; do
  case="${case%/}"
  mapfile -t options < "$case/options.txt"
  (cd "$case" && "$program" -s spe.csv -e env.csv -o scores.csv --site-scores site-scores.csv \
      --summary summary.json "${options[@]}" 2> stderr.txt) || { cat "$case/stderr.txt"; status=1; continue; }
  /usr/bin/python3 "$here/vegan_compare.py" "$case" || status=1
done
exit "$status"
