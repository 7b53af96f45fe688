#!/usr/bin/env bash
# Partial RDA and the permutation tests by model, margin, terms and axis
# against R's vegan, one shuffleSet() matrix given to both: the variances,
# eigenvalues, R2, biplot scores and F within 1e-9, p exactly; and the
# same output for 1, 2 and 8 threads.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
Rscript "$here/vegan_partial.R" write "$work"
status=0
for case in "$work"/*/; do
  (cd "$case" &&
    for threads in 1 2 8; do
      "$probe" species.txt x.txt design.txt permutations.txt "$threads" > "ours-$threads.txt"
    done &&
    cp ours-1.txt ours.txt &&
    cmp -s ours-1.txt ours-2.txt && cmp -s ours-1.txt ours-8.txt) ||
    { echo "$(basename "$case"): failed, or not the same for 1, 2 and 8 threads"; status=1; continue; }
  Rscript "$here/vegan_partial.R" compare "$case" || status=1
done
exit "$status"
