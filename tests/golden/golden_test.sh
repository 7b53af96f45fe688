#!/usr/bin/env bash
# The example's outputs, byte for byte: the run of scripts/example-rda.sh
# (species scores, site scores, summary with its permutation test, biplot)
# and the dialogue's fixed-format score file from the example's fitted
# site scores, and the Venn diagram of the example's partition, rerun with PROGRAM and compared with the files in this
# folder, which an earlier build of the program wrote: a reworking of the
# program keeps every byte of them, and a change that alters one has to
# mean it and renew the file. A difference names the file and where.
#
#   bash tests/golden/golden_test.sh PROGRAM
set -euo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
bash "$top/scripts/example-rda.sh" "$program" "$work/run" > "$work/written.txt"
cp "$top/examples/fitted-site-scores.txt" "$work/run/"
(cd "$work/run" && "$program" -s species.txt -f fitted-site-scores.txt --source rda -o species-scores.txt)
echo "$work/run/species-scores.txt" >> "$work/written.txt"
# The example's variation partitioning, drawn as its Venn diagram.
(cd "$work/run" && "$program" -s species.txt -e env.csv --partition "moisture,pH;depth,use" \
  --partition-plot venn.svg -o partition-scores.csv)
echo "$work/run/venn.svg" >> "$work/written.txt"

status=0
mapfile -t written < "$work/written.txt"
names=()
for file in "${written[@]}"; do
  names+=("$(basename "$file")")
done
for golden in "$here"/*; do
  name="$(basename "$golden")"
  [ "$name" = golden_test.sh ] && continue
  printf '%s\n' "${names[@]}" | grep -qxF "$name" || { echo "$name: not written by the run"; status=1; }
done
for file in "${written[@]}"; do
  name="$(basename "$file")"
  if [ ! -e "$here/$name" ]; then
    echo "$name: written by the run, but there is no tests/golden/$name"
    status=1
  elif ! cmp "$here/$name" "$file" > "$work/cmp.txt" 2>&1; then
    echo "$name differs from tests/golden/$name: $(cat "$work/cmp.txt")"
    diff "$here/$name" "$file" | head -n 8 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "${#written[@]} files the same as tests/golden/: ${names[*]}"
exit "$status"
