#!/usr/bin/env bash
# Builds the Python package speciesscores into a scratch virtual
# environment and runs its tests, which compare it with the program built
# in BUILD_DIR. Debian's own Python, whose site packages hold pybind11,
# NumPy, pandas, pytest, scikit-bio and matplotlib; nothing is fetched.
#
#   bash scripts/test-python.sh BUILD_DIR
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
program="$(realpath -m "$1")/species-scores"
[ -x "$program" ] || { echo "$0: no program at $program; build it first" >&2; exit 2; }
python=/usr/bin/python3
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$python" -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/pip" install --no-build-isolation --no-index --quiet "$top/python"
# From the scratch folder, so that the package imported is the one
# installed, not the source folder beside the tests.
cd "$scratch"
status=0
SPECIES_SCORES_PROGRAM="$program" "$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$top/python/tests" ||
  status=$?
# pytest's 5 is "no tests were collected": a failure here too.
[ "$status" -eq 0 ] || { echo "$0: pytest ended with status $status" >&2; exit 1; }
