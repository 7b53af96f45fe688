"""Compares the command line's db-RDA with vegan's dbrda(): constrained and
residual eigenvalues, R squared and adjusted R squared, the site scores of
each axis up to its sign, the biplot scores and centroids with the sites'
signs, and a partial model's conditional inertia; exits 1 beyond the
tolerance."""
import csv
import json
import os
import sys

TOLERANCE = 1e-9


def column(path, key):
    with open(path, newline="") as f:
        return [float(row[key]) for row in csv.DictReader(f)]


def table(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return [[float(v) for v in row[1:]] for row in rows[1:]]


def relative(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def named(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return {row[0]: [float(v) for v in row[1:]] for row in rows[1:]}


def named_difference(ours, theirs, signs):
    """The largest difference of named rows of scores, ours turned by the
    sites' signs, relative to the largest of theirs; False when the names
    or lengths differ."""
    if sorted(ours) != sorted(theirs) or any(len(ours[k]) != len(theirs[k]) for k in theirs):
        return False
    largest = max((abs(v) for row in theirs.values() for v in row), default=1.0)
    return max((abs(a * sign - b) / largest for k in theirs for a, b, sign in zip(ours[k], theirs[k], signs)),
               default=0.0)


def main(case):
    summary = json.load(open(f"{case}/summary.json"))
    checks = []
    eig = column(f"{case}/eig.csv", "eigenvalue")
    ours = [axis["eigenvalue"] for axis in summary["axes"]]
    checks.append(("eigenvalues", len(ours) == len(eig) and max(map(relative, ours, eig), default=0.0)))
    residual = column(f"{case}/residual.csv", "eigenvalue")
    theirs = [axis["eigenvalue"] for axis in summary["unconstrained_axes"]]
    checks.append(("residual eigenvalues", len(theirs) == len(residual) and
                   max((abs(a - b) / max(abs(residual[0]), 1e-300) for a, b in zip(theirs, residual)), default=0.0)))
    r2 = column(f"{case}/r2.csv", "r2")[0], column(f"{case}/r2.csv", "adj")[0]
    checks.append(("R squared", relative(summary["r_squared"], r2[0])))
    checks.append(("adjusted R squared", relative(summary["adjusted_r_squared"], r2[1])))
    sites, vegan_sites = table(f"{case}/site-scores.csv"), table(f"{case}/sites.csv")
    worst, signs = 0.0, []
    for c in range(len(vegan_sites[0])):
        largest = max(abs(row[c]) for row in vegan_sites)
        sign = 1.0 if sum(a[c] * b[c] for a, b in zip(sites, vegan_sites)) >= 0 else -1.0
        signs.append(sign)
        worst = max(worst, max(abs(a[c] * sign - b[c]) / largest for a, b in zip(sites, vegan_sites)))
    checks.append(("site scores", worst))
    checks.append(("biplot scores", named_difference(summary["biplot"], named(f"{case}/biplot.csv"), signs)))
    if os.path.exists(f"{case}/centroids.csv"):
        checks.append(("centroids", named_difference(summary["centroids"], named(f"{case}/centroids.csv"), signs)))
    if os.path.exists(f"{case}/conditional.csv"):
        conditional = column(f"{case}/conditional.csv", "conditional")[0]
        checks.append(("conditional inertia", relative(summary["conditional_variance"], conditional)))
    elif "conditional_variance" in summary:
        checks.append(("conditional inertia", False))
    status = 0
    for name, difference in checks:
        if difference is False:
            print(f"{case}: {name}: a different number of values")
            status = 1
            continue
        print(f"{case}: {name}: largest difference {difference:.3g}")
        if not difference <= TOLERANCE:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(max(main(case) for case in sys.argv[1:]))
