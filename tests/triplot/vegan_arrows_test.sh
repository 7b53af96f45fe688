#!/usr/bin/env bash
# The triplot's region and arrow multiplier against vegan's plot() and
# ordiArrowMul(), in scalings 0 to 3 (see vegan_arrows.R).
#
#   bash vegan_arrows_test.sh TRIPLOT_PROBE
set -euo pipefail
probe="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for scaling in 0 1 2 3; do
  Rscript "$here/vegan_scores.R" "$work" "$scaling"
  Rscript "$here/vegan_arrows.R" "$work" "$scaling" "$probe"
done
