#!/usr/bin/env bash
# The permutation tests of a db-RDA, from its Gower matrix, against R's
# vegan on vegan's own data, through the driver that prints the tests.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_anova.R" "$probe" "$work"
