#!/usr/bin/env bash
# The scan of the files PLINK 1.9 writes of the same genotypes (.bed,
# .raw, bgzip-compressed VCF) and of an .lfmm made from the .raw: the same
# loadings, species scores and site scores, byte for byte, on one thread
# and on several, the individuals' names checked against the explanatory
# table's. Skipped (77) without Debian's plink1.9.
set -euo pipefail
program="$1"
plink="$(command -v plink1.9 || command -v plink || true)"
[ -n "$plink" ] || { echo "plink1.9 is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$plink" --dummy 60 2000 0.02 --make-bed --out d > /dev/null
"$plink" --bfile d --recode A --out d > /dev/null
"$plink" --bfile d --recode vcf-iid bgz --out d > /dev/null 2>&1
# The .raw's dosages as an .lfmm, 9 for a missing genotype.
awk 'NR > 1 { line = $7; for (i = 8; i <= NF; i++) line = line " " $i; gsub(/NA/, "9", line); print line }' d.raw > d.lfmm
# Two variables of the individuals, named as the .fam names them, and the
# same without names for the .lfmm.
awk 'BEGIN { print ",temp,rain" } { printf "%s,%.3f,%d\n", $2, sin(NR * 0.37), (NR * 7) % 5 }' d.fam > env.csv
cut -d, -f2- env.csv > env-unnamed.csv
status=0
for file in d.bed d.raw d.vcf.gz d.lfmm; do
  env=env.csv
  [ "$file" = d.lfmm ] && env=env-unnamed.csv
  for threads in 1 4; do
    out="$file.$threads"
    "$program" -g "$file" -e "$env" --impute mean --min-maf 0.05 --loci "$out.loci.csv" -o "$out.scores.csv" \
      --site-scores "$out.sites.csv" --summary "$out.json" --chunk-loci 300 -j "$threads"
    # The places differ by format (the .raw and .lfmm have none), the
    # names too (the .lfmm numbers its loci): the numbers must not.
    cut -d, -f4- "$out.loci.csv" > "$out.numbers"
    cut -d, -f2- "$out.scores.csv" > "$out.score-numbers"
    cut -d, -f2- "$out.sites.csv" > "$out.site-numbers"
    for kind in numbers score-numbers site-numbers; do
      cmp -s "$out.$kind" "d.bed.1.$kind" || { echo "$file on $threads threads: $kind differ from d.bed's"; status=1; }
    done
    grep -q '"read": 2000' "$out.json" || { echo "$file: not 2000 loci read"; status=1; }
  done
done
# The .bed's places are the .bim's.
head -2 d.bed.1.loci.csv | tail -1 | grep -q '^snp0,1,0,' || { echo "the .bed's first locus is not the .bim's"; head -2 d.bed.1.loci.csv; status=1; }
exit "$status"
