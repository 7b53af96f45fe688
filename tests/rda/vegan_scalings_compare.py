"""Compares the program's scores in each scaling with vegan's, each axis up
to the sign that the species axes of scaling 0 decide; prints the largest
differences and exits 1 beyond the tolerance."""
import csv
import json
import sys

TOLERANCE = 1e-9


def table(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return [[float(v) for v in row[1:]] for row in rows[1:]]


def rows_of(named):
    return [values for _, values in named.items()]


def largest(ours, theirs, signs):
    worst = 0.0
    scale = max((abs(v) for row in theirs for v in row), default=1.0) or 1.0
    if len(ours) != len(theirs):
        return float("inf")
    for a, b in zip(ours, theirs):
        if len(a) != len(b):
            return float("inf")
        for c, (x, y) in enumerate(zip(a, b)):
            worst = max(worst, abs(x * signs[c] - y) / scale)
    return worst


def main(case):
    status = 0
    ours0 = table(f"{case}/ours-species-0.csv")
    theirs0 = table(f"{case}/species-0.csv")
    k = len(theirs0[0])
    signs = []
    for c in range(k):
        dot = sum(a[c] * b[c] for a, b in zip(ours0, theirs0))
        signs.append(1.0 if dot >= 0 else -1.0)
    for scaling in range(4):
        summary = json.load(open(f"{case}/ours-summary-{scaling}.json"))
        const = float(open(f"{case}/const-{scaling}.txt").read())
        checks = [
            ("lc", table(f"{case}/ours-lc-{scaling}.csv"), table(f"{case}/lc-{scaling}.csv")),
            ("wa", table(f"{case}/ours-wa-{scaling}.csv"), table(f"{case}/wa-{scaling}.csv")),
            ("species", table(f"{case}/ours-species-{scaling}.csv"), table(f"{case}/species-{scaling}.csv")),
            ("biplot", rows_of(summary["biplot"]), table(f"{case}/biplot-{scaling}.csv")),
            ("centroids", rows_of(summary["centroids"]), table(f"{case}/centroids-{scaling}.csv")),
        ]
        for name, ours, theirs in checks:
            worst = largest(ours, theirs, signs)
            print(f"{case}: scaling {scaling} {name}: largest difference {worst:.3g}")
            if not worst <= TOLERANCE:
                status = 1
        if summary["scaling"] != scaling or abs(summary["const"] - const) > TOLERANCE * const:
            print(f"{case}: scaling {scaling}: const {summary['const']} against vegan's {const}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(max(main(case) for case in sys.argv[1:]))
