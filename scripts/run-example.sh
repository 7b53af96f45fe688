#!/usr/bin/env bash
# Builds species-scores and runs it on the example data in a scratch
# folder that stays, so that the output names are free and the results
# can be looked at afterwards.
#
#   bash scripts/run-example.sh
#       the RDA of examples/species.txt on examples/env.csv with a
#       permutation test; prints the absolute name of each file written
#       (species scores, site scores, summary, biplot), one a line
#   bash scripts/run-example.sh --dialogue [< examples/answers.txt]
#       the dialogue on species.txt and fitted-site-scores.txt: answer its
#       questions, or pipe the example answers in
#
# It builds in build-example/, so that it never reconfigures the build
# folder scripts/test.sh works in.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
mode=rda
case "${1-}" in
  "") ;;
  --dialogue) mode=dialogue ;;
  *) echo "usage: $0 [--dialogue]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: $0 [--dialogue]" >&2; exit 2; }
build="$top/build-example"
# The set-up talks on standard error: standard output is the program's own.
"$top/scripts/install-deps.sh" >&2
cmake -S "$top" -B "$build" -G Ninja -DBUILD_TESTING=OFF >&2
cmake --build "$build" --target species-scores >&2
scratch="$(mktemp -d "${TMPDIR:-/tmp}/species-scores-example.XXXXXX")"
if [ "$mode" = rda ]; then
  bash "$top/scripts/example-rda.sh" "$build/species-scores" "$scratch"
  exit
fi
cp "$top/examples/species.txt" "$top/examples/fitted-site-scores.txt" "$scratch/"
echo "Example data in $scratch: species.txt (20 sites, 8 species), fitted-site-scores.txt (20 sites, 2 columns)" >&2
cd "$scratch"
"$build/species-scores" && echo "Species scores written to $scratch" >&2
