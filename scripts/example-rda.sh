#!/usr/bin/env bash
# The example RDA: species.txt on env.csv, with a test of the whole model
# by 999 permutations, run by PROGRAM in DIR (which must exist) on copies
# of the example data. Writes the species scores, the site scores, the
# summary and the biplot into DIR and prints the absolute name of each,
# one a line. scripts/run-example.sh runs it on the program it builds,
# and a test compares its files with tests/golden/.
#
#   bash scripts/example-rda.sh PROGRAM DIR
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM DIR" >&2; exit 2; }
program="$(realpath "$1")"
dir="$(realpath "$2")"
cp "$top/examples/species.txt" "$top/examples/env.csv" "$dir/"
# The tables by their own names in DIR: the biplot's title names them as
# given, so the files are the same wherever DIR is.
cd "$dir"
outputs=(species-scores.csv site-scores.csv summary.json biplot.svg)
"$program" -s species.txt -e env.csv --permutations 999 --by model \
  -o "${outputs[0]}" --site-scores "${outputs[1]}" --summary "${outputs[2]}" --plot "${outputs[3]}"
for file in "${outputs[@]}"; do
  echo "$dir/$file"
done
