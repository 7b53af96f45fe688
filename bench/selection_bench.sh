#!/usr/bin/env bash
# Times forward selection (--select forward, 499 permutations a step) and a
# four-group partition with its tests (499 permutations) on generated
# tables, then vegan's ordiR2step() and varpart() + anova() on the same
# tables when they finish within the time limit:
#
#   bench/selection_bench.sh build/species-scores SITES SPECIES CANDIDATES [SECONDS]
#
# The species respond to the first six candidates and to noise, so that a
# selection takes several steps before its test stops it.
set -euo pipefail
program="$1" n="$2" p="$3" k="$4" limit="${5:-300}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$n" "$p" "$k" <<'PY'
import random, sys
work, n, p, k = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(11)
env = [[random.gauss(0, 1) for _ in range(k)] for _ in range(n)]
weights = [[random.gauss(0, 1) for _ in range(p)] for _ in range(6)]
with open(work + "/env.csv", "w") as f:
    f.write("," + ",".join("X%d" % (c + 1) for c in range(k)) + "\n")
    for i, row in enumerate(env):
        f.write("s%d," % (i + 1) + ",".join("%.6f" % v for v in row) + "\n")
with open(work + "/species.csv", "w") as f:
    f.write("," + ",".join("Sp%d" % (j + 1) for j in range(p)) + "\n")
    for i, row in enumerate(env):
        values = (sum(row[c] * weights[c][j] / (c + 1) for c in range(6)) + 3 * random.gauss(0, 1) for j in range(p))
        f.write("s%d," % (i + 1) + ",".join("%.6f" % v for v in values) + "\n")
PY
cd "$work"
quarter=$((k / 4))
groups=""
for g in 0 1 2 3; do
  list=""
  for c in $(seq $((g * quarter + 1)) $(((g + 1) * quarter))); do list="${list:+$list,}X$c"; done
  groups="${groups:+$groups;}$list"
done
clock() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$end - $start" | bc; }
s=$(clock "$program" -s species.csv -e env.csv -o o.csv --summary sel.json --select forward)
steps=$(python3 -c 'import json; print(len(json.load(open("sel.json"))["selection"]["steps"]))')
t=$(clock "$program" -s species.csv -e env.csv -o o.csv --force --summary part.json --partition "$groups" \
  --permutations 499)
echo "species-scores, $n x $p, $k candidates: selection $s s ($steps steps added), four-group partition with tests $t s"
if timeout "$limit" Rscript "$here/vegan_selection_timing.R" "$work" "$groups" 2> /dev/null; then :; else
  echo "vegan: not done within $limit s"
fi
