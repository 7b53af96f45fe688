#!/usr/bin/env bash
# The distances and the db-RDA against R's vegan on a small table and on
# vegan's own data, through the driver that prints the program's results.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_compare.R" "$probe" "$work"
