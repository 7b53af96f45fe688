#!/usr/bin/env bash
# The command line's distance-based RDA against vegan's dbrda() on vegan's
# data; and the species scores of its site scores given back with
# --fitted, byte for byte (dune names its sites 1 ... 20: the site-score
# file's first column is told to be names).
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_cli.R" "$work"
cases=()
for case in "$work"/*/; do
  case="${case%/}"
  cases+=("$case")
  mapfile -t options < "$case/options.txt"
  (cd "$case" && "$program" -s spe.csv -e env.csv -o scores.csv --site-scores site-scores.csv \
      --summary summary.json "${options[@]}" &&
    "$program" -s spe.csv -f site-scores.csv --source rda --site-names fitted=yes -o again.csv &&
    cmp scores.csv again.csv) || { echo "$case: failed"; exit 1; }
done
/usr/bin/python3 "$here/vegan_cli_compare.py" "${cases[@]}"
