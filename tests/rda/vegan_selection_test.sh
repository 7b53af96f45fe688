#!/usr/bin/env bash
# Forward selection (--select forward) and variation partitioning
# (--partition) against vegan's ordiR2step() and varpart(), given the same
# shuffleSet() matrices; then each refusal with its message.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
Rscript "$here/vegan_selection.R" write "$work" 2> /dev/null
run() { # name, then the options
  local name="$1"; shift
  "$program" -o "$name.scores" --summary "$name.json" "$@" 2> "$name.err" || { cat "$name.err"; exit 1; }
}
mite=(-s mite.csv -e mite_env.csv --transform hellinger)
vare=(-s varespec.csv -e varechem.csv)
run mite "${mite[@]}" --select forward --select-permutations perm70.csv
run vare_p "${vare[@]}" --select forward --select-permutations perm24.csv
run vare_scope "${vare[@]}" --select forward --select-permutations perm24.csv --pin 1
run vare_partial "${vare[@]}" --condition pH --scope N,P,K,Ca,Mg,S,Al --select forward --select-permutations perm24.csv
run part2 "${mite[@]}" --partition "SubsDens,WatrCont;Substrate,Shrub,Topo" --permutations perm70.csv
run part3 "${mite[@]}" --partition "SubsDens,WatrCont;Substrate,Shrub,Topo;pcnm.csv" --permutations perm70.csv
run part4 "${mite[@]}" --partition "SubsDens;WatrCont;Substrate,Shrub,Topo;pcnm.csv" --permutations perm70.csv
Rscript "$here/vegan_selection.R" check "$work" 2> /dev/null

# The model chosen is the RDA of those terms, as a run of them gives it.
"$program" "${vare[@]}" --select forward --select-permutations perm24.csv -o chosen.csv --site-scores chosen_sites.csv
python3 - <<'PY'
import csv
rows = list(csv.reader(open("varechem.csv")))
keep = [0] + [rows[0].index(name) for name in ("Al", "K", "N", "Baresoil")]
with open("chosen_env.csv", "w", newline="") as f:
    csv.writer(f).writerows([[row[i] for i in keep] for row in rows])
PY
"$program" -s varespec.csv -e chosen_env.csv -o direct.csv --site-scores direct_sites.csv
cmp chosen.csv direct.csv
cmp chosen_sites.csv direct_sites.csv

# A selection is the same for any thread count.
"$program" "${mite[@]}" --select forward --select-permutations 99 --seed 7 -o t1.csv --summary t1.json -j 1
"$program" "${mite[@]}" --select forward --select-permutations 99 --seed 7 -o t8.csv --summary t8.json -j 8
cmp t1.json t8.json

# Refusals, each with its place.
python3 - <<'PY'
import csv
rows = list(csv.reader(open("mite_env.csv")))
w = rows[0].index("WatrCont")
with open("double.csv", "w", newline="") as f:
    out = csv.writer(f)
    out.writerow(["", "W2"])
    for row in rows[1:]:
        out.writerow([row[0], 2 * float(row[w])])
PY
refused() { # expected message, then the options
  local want="$1"; shift
  if "$program" -o refused.out --force "$@" 2> err.txt; then echo "accepted: $*"; exit 1; fi
  grep -qF -- "$want" err.txt || { echo "expected: $want"; echo "got: $(cat err.txt)"; exit 1; }
}
refused 'mite_env.csv: the scope names "Nope", which is no column of it' "${mite[@]}" --select forward --scope WatrCont,Nope
refused '--partition: "WatrCont" is in group 1 and in group 2' "${mite[@]}" --partition "SubsDens,WatrCont;WatrCont,Topo"
refused '--partition: group 2 repeats group 1' "${mite[@]}" --partition "Topo;Topo"
refused '--partition: expected two to four groups, found 1' "${mite[@]}" --partition "Topo"
refused '--partition: expected two to four groups, found 5' "${mite[@]}" --partition "Topo;Shrub;SubsDens;WatrCont;Substrate"
refused 'every column of group 1 (WatrCont) is left out' "${mite[@]}" --partition "WatrCont;double.csv"
refused '--partition: not with --select' "${mite[@]}" --select forward --partition "Topo;Shrub"
refused 'group 2 names "Nope", which is no column of it' "${mite[@]}" --partition "Topo;Nope"
echo "selection and partition agree with vegan"
