#!/usr/bin/env bash
# The Windows program under Wine, end to end, against the Linux build: the
# same transcripts (but for CR LF console line ends), the same files to the
# byte. Usage: wine_test.sh LINUX_PROGRAM WINDOWS_PROGRAM SOURCE_DIR
set -euo pipefail
linux="$(realpath "$1")"
exe="$(realpath "$2")"
source_dir="$(realpath "$3")"
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One wine server for the whole run, started with the prefix.
"$wine" cmd /c exit > /dev/null 2>&1 || true
wineserver -p 2> /dev/null || true
trap 'wineserver -k 2> /dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/species-scores.exe"
failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
win() { "$wine" "$work/species-scores.exe" "$@"; }
strip_cr() { tr -d '\r'; }

# Runs the same dialogue in two copies of a folder, one per build, and
# compares the transcripts, the statuses and the files left behind.
dialogue_case() {
  local name="$1" answers="$2" status_linux="$3" status_windows="$4"
  rm -rf "$work/l" "$work/w"
  mkdir "$work/l" "$work/w"
  cp -r "$work/data/." "$work/l/"
  cp -r "$work/data/." "$work/w/"
  local sl=0 sw=0
  # (The shell's own "Aborted" line for an abnormal end is not wanted.)
  (cd "$work/l" && printf '%b' "$answers" | "$linux" > out.txt 2> err.txt) 2> /dev/null || sl=$?
  (cd "$work/w" && printf '%b' "$answers" | win > out.txt 2> err.txt) 2> /dev/null || sw=$?
  for f in out.txt err.txt; do
    strip_cr < "$work/w/$f" > "$work/w/$f.lf"
    mv "$work/w/$f.lf" "$work/w/$f"
  done
  if [ "$sl" != "$status_linux" ] || [ "$sw" != "$status_windows" ]; then
    fail "$name: statuses $sl (Linux) and $sw (Windows), expected $status_linux and $status_windows"
    sed 's/^/  /' "$work/w/err.txt"
  elif ! diff -r "$work/l" "$work/w" > "$work/diff.txt"; then
    fail "$name: the two builds differ"
    head -n 20 "$work/diff.txt"
  else
    pass "$name"
  fi
}

mkdir "$work/data"
cp "$source_dir/examples/species.txt" "$source_dir/examples/fitted-site-scores.txt" "$work/data/"
mkdir "$work/data/Données"
cp "$source_dir/examples/species.txt" "$work/data/Données/relevés.txt"
echo "keep me" > "$work/data/existing.txt"

dialogue_case "the example dialogue" "$(cat "$source_dir/examples/answers.txt")\n" 0 0
dialogue_case "a missing table: the fatal report" "missing.txt\n" 134 3
dialogue_case "a capacity message" "species.txt\n20 900\n" 1 1
dialogue_case "a UTF-8 name typed in the dialogue" \
  "'Données/relevés.txt'\n20 8\nfitted-site-scores.txt\n20 2\n3\nsortie-été.txt\n2\n" 0 0
dialogue_case "an existing score file is never overwritten" \
  "species.txt\n20 8\nfitted-site-scores.txt\n20 2\n1\nexisting.txt\n1\n" 134 3

# The command line: generated problems, every source and format, against
# the Linux build byte for byte.
mkdir "$work/cli"
cd "$work/cli"
problem() { # sites species columns seed
  awk -v n="$1" -v p="$2" -v m="$3" -v seed="$4" 'BEGIN {
    srand(seed)
    header = "\"\""; for (j = 1; j <= p; ++j) header = header ",\"sp " j "\""; print header > "species.csv"
    header = "\"\""; for (k = 1; k <= m; ++k) header = header ",\"RDA" k "\""; print header > "fitted.csv"
    for (i = 1; i <= n; ++i) {
      printf "\"site %d\"", i >> "species.csv"
      for (j = 1; j <= p; ++j) printf ",%d", int(rand() * rand() * 30) >> "species.csv"
      printf "\n" >> "species.csv"
      printf "\"site %d\"", i >> "fitted.csv"
      for (k = 1; k <= m; ++k) printf ",%.6f", rand() * 4 - 2 >> "fitted.csv"
      printf "\n" >> "fitted.csv"
    }
  }'
}
same=0
for size in "13 7 3" "40 25 6" "120 300 12" "9 2 2"; do
  set -- $size
  problem "$1" "$2" "$3" "$(($1 + $2))"
  for source in rda canoco3 canoco4; do
    for format in csv fixed; do
      for threads in 1 4; do
        rm -f l.out w.out
        "$linux" -s species.csv -f fitted.csv --source "$source" --format "$format" -o l.out -j "$threads"
        win -s species.csv -f fitted.csv --source "$source" --format "$format" -o w.out -j "$threads"
        if cmp -s l.out w.out; then
          same=$((same + 1))
        else
          fail "problem $size, $source, $format, $threads threads: the score files differ"
        fi
      done
    done
  done
done
pass "$same generated score files byte for byte the same"

# A UTF-8 name on the command line, a labelled CSV in and fixed out, and an
# existing output left as it was.
mkdir -p "Données"
cp species.csv "Données/relevés.csv"
"$linux" -s "Données/relevés.csv" -f fitted.csv --source rda -o "l-été.txt" --layout 2
if win -s "Données/relevés.csv" -f fitted.csv --source rda -o "w-été.txt" --layout 2 && cmp -s "l-été.txt" "w-été.txt"; then
  pass "a UTF-8 name on the command line"
else
  fail "a UTF-8 name on the command line"
fi
echo "keep me" > existing.csv
status=0
win -s species.csv -f fitted.csv --source rda -o existing.csv 2> err.txt || status=$?
if [ "$status" = 1 ] && [ "$(cat existing.csv)" = "keep me" ] && grep -q "exists; use --force" err.txt &&
   [ -z "$(ls -A . | grep '^\.existing')" ]; then
  pass "an existing output is left untouched"
else
  fail "an existing output is left untouched (status $status)"
fi
if win -s species.csv -f fitted.csv --source rda -o existing.csv --force && "$linux" -s species.csv -f fitted.csv \
   --source rda -o l-forced.csv && cmp -s existing.csv l-forced.csv; then
  pass "--force replaces it whole"
else
  fail "--force replaces it whole"
fi

# RDA runs: the explanatory table of the generated problem's columns with a
# factor, every output the same bytes from both builds.
problem 60 40 3 7
awk -F, 'NR == 1 { print $0 ",\"use\""; next } { print $0 ",\"" (NR % 3 ? "hay" : "graze") "\"" }' fitted.csv > env.csv
rda_same=0
for transform in none hellinger; do
  for threads in 1 3; do
    rm -f l-* w-*
    "$linux" -s species.csv -e env.csv --transform "$transform" -j "$threads" -o l-scores.csv \
      --site-scores l-sites.csv --summary l-summary.json --plot l-plot.svg 2> /dev/null
    win -s species.csv -e env.csv --transform "$transform" -j "$threads" -o w-scores.csv \
      --site-scores w-sites.csv --summary w-summary.json --plot w-plot.svg 2> /dev/null
    for kind in scores.csv sites.csv summary.json plot.svg; do
      if cmp -s "l-$kind" "w-$kind"; then
        rda_same=$((rda_same + 1))
      else
        fail "RDA, $transform, $threads threads: the $kind files differ"
      fi
    done
  done
done
pass "$rda_same RDA output files byte for byte the same"

# A permutation test, whole model and by margin: the same summary bytes.
for by in model margin; do
  "$linux" -s species.csv -e env.csv -o l-scores.csv --force --permutations 199 --seed 9 --by "$by" \
    --summary l-test.json -j 3 2> /dev/null
  win -s species.csv -e env.csv -o w-scores.csv --force --permutations 199 --seed 9 --by "$by" \
    --summary w-test.json -j 3 2> /dev/null
  if cmp -s l-test.json w-test.json && grep -q '"permutations": 199' w-test.json; then
    pass "a permutation test by $by"
  else
    fail "a permutation test by $by: the summaries differ"
  fi
done

# The analyses beside the plain RDA: a partial model by axis within
# blocks, scaling 2 with its triplot, and a db-RDA of Bray-Curtis
# distances tested by terms: every output the same bytes.
awk -F, 'NR == 1 { print $0 ",\"block\""; next } { print $0 ",\"b" (NR % 4) "\"" }' env.csv > env-blocks.csv
analyses=(
  "--condition use --blocks block --by axis --permutations 199 -e env-blocks.csv"
  "--scaling 2 --vegan-species SPECIES --site-scores-kind wa -e env.csv"
  "--distance bray --by terms --permutations 199 -e env.csv"
)
for analysis in "${analyses[@]}"; do
  rm -f l-* w-*
  read -r -a args <<< "${analysis//SPECIES/l-vegan.csv}"
  "$linux" -s species.csv "${args[@]}" -j 3 -o l-scores.csv --site-scores l-sites.csv --summary l-summary.json \
    --plot l-plot.svg 2> /dev/null
  read -r -a args <<< "${analysis//SPECIES/w-vegan.csv}"
  win -s species.csv "${args[@]}" -j 3 -o w-scores.csv --site-scores w-sites.csv --summary w-summary.json \
    --plot w-plot.svg 2> /dev/null
  same=1
  for kind in scores.csv sites.csv summary.json plot.svg; do
    cmp -s "l-$kind" "w-$kind" || { same=0; fail "$analysis: the $kind files differ"; }
  done
  [ ! -e l-vegan.csv ] || cmp -s l-vegan.csv w-vegan.csv || { same=0; fail "$analysis: vegan's species differ"; }
  [ "$same" -eq 0 ] || pass "$analysis: the same bytes"
done

[ "$failures" -eq 0 ] || { echo "$failures Windows cases failed"; exit 1; }
echo "Windows under Wine: all cases passed"
