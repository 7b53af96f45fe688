#!/usr/bin/env bash
# The .bed + .bim + .fam, the .raw (--recode A) and the bgzip-compressed
# VCF that PLINK 1.9 writes of the same genotypes give the same dosages,
# on one thread and on several: the .bed's dosage counts the .bim's first
# allele as the .raw does. Skipped (77) without Debian's plink1.9.
set -euo pipefail
probe="$1"
plink="$(command -v plink1.9 || command -v plink || true)"
[ -n "$plink" ] || { echo "plink1.9 is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A hand-made .ped/.map with missing genotypes and loci whose first allele
# is not the one listed first, then PLINK's own random data.
cat > t.ped <<'PED'
f1 a 0 0 1 -9 A A C G T T G G A C
f2 b 0 0 2 -9 A G C C 0 0 G A C C
f3 c 0 0 1 -9 G G G G T C A A A A
f4 d 0 0 2 -9 A G C G T C G G 0 0
f5 e 0 0 1 -9 A A C C C C G A A C
PED
printf '1 s1 0 100\n1 s2 0 200\n2 s3 0 300\n2 s4 0 400\n3 s5 0 500\n' > t.map
"$plink" --file t --make-bed --out t > /dev/null
"$plink" --dummy 45 3000 0.05 --make-bed --out d > /dev/null
status=0
for set in t d; do
  "$plink" --bfile "$set" --recode A --out "$set" > /dev/null
  "$plink" --bfile "$set" --recode vcf bgz --out "$set" > /dev/null
  "$probe" "$set.bed" 1 7 > "$set.bed.txt"
  for file in "$set.bed" "$set.raw" "$set.vcf.gz"; do
    for threads in 1 4; do
      "$probe" "$file" "$threads" 64 1 > out.txt
      cmp -s out.txt "$set.bed.txt" || { echo "$file on $threads threads differs from $set.bed"; diff out.txt "$set.bed.txt" | head -5; status=1; }
    done
  done
done
# The hand-made set's dosages, as --recode A counts them.
cat > want.txt <<'WANT'
s1 0 1 2 1 0
s2 1 0 2 1 0
s3 0 NA 1 1 2
s4 0 1 2 0 1
s5 1 2 0 NA 1
WANT
cmp -s t.bed.txt want.txt || { echo "t.bed's dosages are not those of --recode A"; diff t.bed.txt want.txt; status=1; }
exit "$status"
