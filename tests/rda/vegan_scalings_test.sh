#!/usr/bin/env bash
# The scores in vegan's scalings 0 ... 3 against vegan's scores() on dune
# and mite: sites (lc and wa), species, biplot scores and centroids.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_scalings.R" "$work"
cases=()
for case in "$work"/*/; do
  case="${case%/}"
  cases+=("$case")
  mapfile -t options < "$case/options.txt"
  for scaling in 0 1 2 3; do
    (cd "$case" && "$program" -s spe.csv -e env.csv "${options[@]}" -o scores.csv --force --scaling "$scaling" \
        --site-scores "ours-lc-$scaling.csv" --vegan-species "ours-species-$scaling.csv" \
        --summary "ours-summary-$scaling.json" &&
      "$program" -s spe.csv -e env.csv "${options[@]}" -o scores.csv --force --scaling "$scaling" \
        --site-scores "ours-wa-$scaling.csv" --site-scores-kind wa)
  done
done
/usr/bin/python3 "$here/vegan_scalings_compare.py" "${cases[@]}"
