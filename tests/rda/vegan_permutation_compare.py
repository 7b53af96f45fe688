"""Compares the program's permutation tests with vegan's anova() for one
case folder: the same permutation matrix must give the same table (F and
the variances within 1e-9, p exactly), and 999 permutations of the
program's own a p within four standard errors of vegan's."""
import csv
import json
import math
import sys

case = sys.argv[1]
name = case.rstrip("/").split("/")[-1]
failures = []

for by in ("model", "margin"):
    ours = json.load(open(f"{case}/summary-{by}.json"))["test"]["rows"]
    with open(f"{case}/anova-{by}.csv") as f:
        theirs = list(csv.DictReader(f))
    if [r["term"] for r in ours] != [r["term"] for r in theirs]:
        failures.append(f"{by}: terms {[r['term'] for r in ours]} where vegan has {[r['term'] for r in theirs]}")
        continue
    worst = 0.0
    for mine, row in zip(ours, theirs):
        if mine["df"] != int(row["df"]):
            failures.append(f"{by}, {row['term']}: df {mine['df']} where vegan has {row['df']}")
        worst = max(worst, abs(mine["variance"] - float(row["variance"])) / float(row["variance"]))
        if row["F"] != "NA":
            worst = max(worst, abs(mine["F"] - float(row["F"])) / float(row["F"]))
            if mine["p"] != float(row["p"]):
                failures.append(f"{by}, {row['term']}: p {mine['p']} where vegan has {row['p']}")
    print(f"{name}, by {by}: same p for every row; F and variances within {worst:.3g} (relative)")
    if not worst <= 1e-9:
        failures.append(f"{by}: F or variance differs by {worst:.3g}")

ours = json.load(open(f"{case}/summary-999.json"))["test"]["rows"][0]["p"]
theirs = float(open(f"{case}/p-999.txt").read())
p = max((ours + theirs) / 2, 1 / 1000)
error = math.sqrt(p * (1 - p) / 999)
print(f"{name}, 999 permutations each: p {ours} here, {theirs} in vegan ({abs(ours - theirs) / error:.2f} standard errors)")
if abs(ours - theirs) > 4 * error:
    failures.append(f"p {ours} against vegan's {theirs}")

if failures:
    print("FAILED: " + "; ".join(failures))
    sys.exit(1)
