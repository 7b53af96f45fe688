"""Compares the program's RDA outputs with vegan's for one case folder;
prints the largest differences and exits 1 beyond the tolerance."""
import csv
import json
import sys

case = sys.argv[1]
TOLERANCE = 1e-9


def table(name):
    with open(f"{case}/{name}", newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], [[r[0]] + [float(v) for v in r[1:]] for r in rows[1:]]


def columns(rows, count):
    return [[r[1 + c] for r in rows] for c in range(count)]


def relative(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


failures = []


def check(what, worst, limit=TOLERANCE):
    print(f"{case.split('/')[-1]}: {what}: largest difference {worst:.3g}")
    if not worst <= limit:
        failures.append(what)


summary = json.load(open(f"{case}/summary.json"))
with open(f"{case}/eig.csv") as f:
    eig = [float(r["eigenvalue"]) for r in csv.DictReader(f)]
ours = [a["eigenvalue"] for a in summary["axes"]]
if len(ours) != len(eig):
    failures.append(f"{len(ours)} axes where vegan has {len(eig)}")
    ours = ours[: len(eig)]
check("eigenvalues (relative)", max(relative(a, b) for a, b in zip(ours, eig)))
with open(f"{case}/r2.csv") as f:
    r2 = next(csv.DictReader(f))
with open(f"{case}/residual.csv") as f:
    residual = [float(r["eigenvalue"]) for r in csv.DictReader(f)]
unconstrained = [a["eigenvalue"] for a in summary.get("unconstrained_axes", [])]
if len(unconstrained) != len(residual):
    failures.append(f"{len(unconstrained)} unconstrained axes where vegan has {len(residual)}")
check("unconstrained eigenvalues (relative to the first)",
      max((abs(a - b) / residual[0] for a, b in zip(unconstrained, residual)), default=0.0))
check("R squared (relative)", relative(summary["r_squared"], float(r2["r2"])))
check("adjusted R squared (relative)", relative(summary["adjusted_r_squared"], float(r2["adj"])))


def same_up_to_sign(what, ours_file, reference_file, k):
    _, mine = table(ours_file)
    _, theirs = table(reference_file)
    if [r[0] for r in mine] != [r[0] for r in theirs]:
        failures.append(f"{what}: the names differ")
    worst = 0.0
    for a, b in zip(columns(mine, k), columns(theirs, k)):
        scale = max(abs(v) for v in b)
        sign = 1.0 if sum(x * y for x, y in zip(a, b)) >= 0 else -1.0
        worst = max(worst, max(abs(sign * x - y) for x, y in zip(a, b)) / scale)
    check(what + " (relative to each axis's largest, up to its sign)", worst)


k = len(eig)
same_up_to_sign("fitted site scores", "site-scores.csv", "sites.csv", k)
same_up_to_sign("species scores", "scores.csv", "species.csv", k)

_, biplot = table("biplot.csv")
worst = 0.0
# Factors' indicator columns are compared through the fitted values only.
numeric = [row for row in biplot if row[0] in summary["biplot"]]
if len(numeric) != len(summary["biplot"]):
    failures.append("biplot: other numeric variables than vegan's")
for row in numeric:
    mine = summary["biplot"][row[0]]
    for c in range(k):
        worst = max(worst, min(abs(mine[c] - row[1 + c]), abs(mine[c] + row[1 + c])))
check("biplot scores (up to sign)", worst)

aliased = [line for line in open(f"{case}/alias.txt").read().split("\n") if line]
if summary["left_out"] != aliased:
    failures.append(f"left out {summary['left_out']} where vegan's alias() names {aliased}")
print(f"{case.split('/')[-1]}: left out {summary['left_out']}, vegan's alias() {aliased}")

if failures:
    print("FAILED: " + "; ".join(failures))
    sys.exit(1)
