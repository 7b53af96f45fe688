#!/usr/bin/env bash
# Tables as R, data.table, pandas and spreadsheets export them: each gives
# exactly the plain table's scores, or the refusal a user should see.
# The R and pandas tables are made by the real tools; the spreadsheets'
# bytes (UTF-8 with a byte-order mark and CR LF, semicolons with decimal
# commas, UTF-16 "Unicode Text", CR-only lines, trailing empty columns)
# are written out here as those programs write them.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

# The plain table and its scores: the reference.
printf 'sp1,sp2,sp3\n1.5,0,12\n2.25,3,0\n0,1.125,7\n4,2,0.5\n' > plain.csv
printf 'RDA1,RDA2\n0.5,-1.25\n-1,0.75\n0.25,0.125\n0.375,-0.5\n' > fitted.csv
"$program" -s plain.csv -f fitted.csv --source rda -o want.csv
# The scores without the names.
scores() { tail -n +2 "$1" | cut -d, -f2-; }

check_same() { # name, table, extra options...
  local name="$1" table="$2"
  shift 2
  rm -f got.csv
  if ! "$program" -s "$table" -f fitted.csv --source rda -o got.csv "$@" 2> err.txt; then
    echo "FAILED: $name: refused: $(cat err.txt)"
    failures=$((failures + 1))
  elif [ "$(scores got.csv)" != "$(scores want.csv)" ] || [ "$(head -n 1 got.csv)" != "$(head -n 1 want.csv)" ]; then
    echo "FAILED: $name: other scores"; diff want.csv got.csv || true
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

check_refused() { # name, table, message
  rm -f got.csv
  local status=0
  "$program" -s "$2" -f fitted.csv --source rda -o got.csv 2> err.txt || status=$?
  if [ "$status" -ne 2 ] || [ "$(cat err.txt)" != "species-scores: $3" ] || [ -e got.csv ]; then
    echo "FAILED: $1: status $status, $(cat err.txt)"
    failures=$((failures + 1))
  else
    echo "ok: $1 (refused)"
  fi
}

# R: the same data frame with site names, each export function.
Rscript --vanilla - <<'R'
species <- data.frame(sp1 = c(1.5, 2.25, 0, 4), sp2 = c(0, 3, 1.125, 2), sp3 = c(12, 0, 7, 0.5),
                      row.names = c("s1", "s2", "s3", "s4"))
write.csv(species, "write.csv.csv")
write.csv2(species, "write.csv2.csv")
write.table(species, "write.table.txt")
write.table(species, "write.table.tab.txt", sep = "\t", quote = FALSE)
write.csv(species, "write.csv.no-names.csv", row.names = FALSE)
rownames(species) <- NULL
write.csv(species, "write.csv.numbered.csv")
if (requireNamespace("data.table", quietly = TRUE)) {
  data.table::fwrite(species, "fwrite.csv")
  data.table::fwrite(species, "fwrite.semicolon.csv", sep = ";", dec = ",")
}
R
for table in write.csv.csv write.csv2.csv write.table.txt write.table.tab.txt write.csv.no-names.csv \
    write.csv.numbered.csv fwrite.csv fwrite.semicolon.csv; do
  check_same "R $table" "$table"
done

# pandas, with and without the index, with a named index, semicolons with
# decimal commas, and a missing value (written as an empty cell).
/usr/bin/python3 - <<'PY'
import pandas as pd
import numpy as np
df = pd.DataFrame({"sp1": [1.5, 2.25, 0, 4], "sp2": [0, 3, 1.125, 2], "sp3": [12, 0, 7, 0.5]},
                  index=["s1", "s2", "s3", "s4"])
df.to_csv("pandas.index.csv")
df.to_csv("pandas.no-index.csv", index=False)
df.rename_axis("site").to_csv("pandas.named-index.csv")
df.to_csv("pandas.semicolon.csv", sep=";", decimal=",")
df.to_csv("pandas.semicolon-point.csv", sep=";")
df.to_csv("pandas.tab.tsv", sep="\t")
gap = df.copy()
gap.iloc[2, 1] = np.nan
gap.to_csv("pandas.nan.csv")
gap.to_csv("pandas.nan-marked.csv", na_rep="nan")
PY
for table in pandas.index.csv pandas.no-index.csv pandas.named-index.csv pandas.semicolon.csv \
    pandas.semicolon-point.csv pandas.tab.tsv; do
  check_same "pandas $table" "$table"
done
check_refused "pandas NaN" pandas.nan.csv "pandas.nan.csv:4:8: an empty cell where a number belongs"
check_refused "pandas nan" pandas.nan-marked.csv 'pandas.nan-marked.csv:4:8: expected a number, found "nan"'

# Spreadsheets' bytes.
printf '\xef\xbb\xbfsite,sp1,sp2,sp3\r\ns1,1.5,0,12\r\ns2,2.25,3,0\r\ns3,0,1.125,7\r\ns4,4,2,0.5\r\n' > excel.utf8-bom.csv
printf 'site;sp1;sp2;sp3\r\ns1;1,5;0;12\r\ns2;2,25;3;0\r\ns3;0;1,125;7\r\ns4;4;2;0,5\r\n' > excel.semicolon.csv
printf 'site\tsp1\tsp2\tsp3\r\ns1\t1.5\t0\t12\r\ns2\t2.25\t3\t0\r\ns3\t0\t1.125\t7\r\ns4\t4\t2\t0.5\r\n' \
  | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > excel.unicode-text.txt
printf 'site\tsp1\tsp2\tsp3\r\ns1\t1.5\t0\t12\r\ns2\t2.25\t3\t0\r\ns3\t0\t1.125\t7\r\ns4\t4\t2\t0.5\r\n' \
  | iconv -f UTF-8 -t UTF-16BE | { printf '\xfe\xff'; cat; } > utf16be.txt
printf 'site,sp1,sp2,sp3\rs1,1.5,0,12\rs2,2.25,3,0\rs3,0,1.125,7\rs4,4,2,0.5\r' > excel.macintosh.csv
printf 'site,sp1,sp2,sp3,,,\r\ns1,1.5,0,12,,,\r\ns2,2.25,3,0,,,\r\ns3,0,1.125,7,,,\r\ns4,4,2,0.5,,,\r\n,,,,,,\r\n' > excel.trailing.csv
printf '"site";"sp1";"sp2";"sp3"\ns1;1,5;0;12\ns2;2,25;3;0\ns3;0;1,125;7\ns4;4;2;0,5\n' > libreoffice.semicolon.csv
for table in excel.utf8-bom.csv excel.semicolon.csv excel.unicode-text.txt utf16be.txt excel.macintosh.csv \
    excel.trailing.csv libreoffice.semicolon.csv; do
  check_same "spreadsheet $table" "$table"
done
check_same "standard input, UTF-16" - < excel.unicode-text.txt
printf 'site,sp1,sp2,sp3\ns1,1.5,0,12\n' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; printf '\x00\xd8'; } > bad16.txt
check_refused "a lone surrogate in UTF-16" bad16.txt "bad16.txt:3: not UTF-16 text (it ends inside a character)"
printf 'site,sp1,sp2,sp3,,\ns1,1.5,0,12,,\ns2,2.25,3,0,,9\ns3,0,1.125,7,,\ns4,4,2,0.5,,\n' > leftover.csv
check_refused "a value in a leftover column" leftover.csv \
  "leftover.csv:3:14: a value in a column that is empty in the header and the first data line"

[ "$failures" -eq 0 ] || { echo "$failures export(s) misread"; exit 1; }
echo "every export read right"
