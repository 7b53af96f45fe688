#!/usr/bin/env bash
# Builds species-scores and starts it in a scratch folder holding a copy of
# the example data, so that the output file name is free. Answer its
# questions, or pipe the example answers in: scripts/run-example.sh < examples/answers.txt
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# The set-up talks on standard error: standard output is the program's own.
"$top/scripts/install-deps.sh" >&2
cmake -S "$top" -B "$top/build" -G Ninja -DBUILD_TESTING=OFF >&2
cmake --build "$top/build" --target species-scores >&2
scratch="$(mktemp -d "${TMPDIR:-/tmp}/species-scores-example.XXXXXX")"
cp "$top/examples/species.txt" "$top/examples/fitted-site-scores.txt" "$scratch/"
echo "Example data in $scratch: species.txt (20 sites, 8 species), fitted-site-scores.txt (20 sites, 2 columns)" >&2
cd "$scratch"
"$top/build/species-scores" && echo "Species scores written to $scratch" >&2
