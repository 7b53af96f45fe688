"""Compares the program's test tables with vegan's: the same rows, df and
variance, F within 1e-9 relative, p exactly, and the same number of
permutations; prints the largest differences and exits 1 on a mismatch."""
import csv
import json
import re
import sys

TOLERANCE = 1e-9


def main(case):
    with open(f"{case}/vegan.csv", newline="") as f:
        theirs = list(csv.DictReader(f))
    test = json.load(open(f"{case}/summary.json"))["test"]
    ours = test["rows"]
    status = 0
    heading = open(f"{case}/heading.txt").read()
    count = int(re.search(r"Number of permutations: (\d+)", heading).group(1))
    if test["permutations"] != count:
        print(f"{case}: {test['permutations']} permutations against vegan's {count}")
        status = 1
    # vegan leaves out a row of an aliased term by terms; none here.
    if len(ours) != len(theirs):
        print(f"{case}: {len(ours)} rows against vegan's {len(theirs)}")
        return 1
    worst = 0.0
    for a, b in zip(ours, theirs):
        if a["df"] != int(b["df"]):
            print(f"{case}: {a['term']}: df {a['df']} against {b['df']}")
            status = 1
        for key in ("variance", "F"):
            # vegan gives a term of Df 0 an F of -Inf; the program none.
            if b[key] in ("NA", "", "-Inf") or (key == "F" and int(b["df"]) == 0):
                if a[key] is not None:
                    print(f"{case}: {a['term']}: {key} {a[key]} where vegan has none")
                    status = 1
                continue
            x, y = a[key], float(b[key])
            if int(b["df"]) == 0:
                # Nothing of its own: vegan's rounding leaves a trace of it.
                scale = max(abs(float(row["variance"])) for row in theirs)
                worst = max(worst, abs(x - y) / scale)
                continue
            worst = max(worst, abs(x - y) / max(abs(y), 1e-300))
        if b["p"] in ("NA", ""):
            if a["p"] is not None:
                print(f"{case}: {a['term']}: p {a['p']} where vegan has none")
                status = 1
        elif a["p"] is None or abs(a["p"] - float(b["p"])) > 1e-15:
            print(f"{case}: {a['term']}: p {a['p']} against vegan's {b['p']}")
            status = 1
    print(f"{case}: by {test['by']}, {count} permutations: F and variances within {worst:.3g}")
    return 1 if status or worst > TOLERANCE else 0


if __name__ == "__main__":
    sys.exit(max(main(case) for case in sys.argv[1:]))
