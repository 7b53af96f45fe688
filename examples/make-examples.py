#!/usr/bin/env python3
"""Makes the example data in this folder: a species table of 20 sites and
8 species along two environmental gradients, and the fitted site scores of
a redundancy analysis (RDA) of it on those gradients.

How: site positions on a moisture and a pH gradient are drawn with a fixed
seed; each species has a Gaussian response to both gradients, and its count
at a site is the rounded response plus noise, never below 0. The RDA
regresses the centred species table on the centred gradients by least
squares, takes the principal components of the fitted values (the
eigenvectors of their covariance matrix), and the fitted site scores are the
fitted values projected on the first two components: one column per
canonical axis.

It also writes env.csv, the explanatory table of the same sites for the
program's own RDA (--env): the two gradients as measured, a soil depth that
none of the species answers to, and the land use, a factor of three levels
that leans on moisture (wet sites are mostly mown, dry ones grazed). Its
first column names the sites 1 to 20, as the program names the rows of a
species table without site names; its empty header cell marks that column
as names. These are drawn after everything else, so that the other two
files stay what they were.

Run it with python3 from anywhere; it needs nothing beyond the standard
library and rewrites species.txt, fitted-site-scores.txt and env.csv.
"""
import math
import os
import random

SITES, SPECIES, AXES = 20, 8, 2
rng = random.Random(1998)

moisture = [rng.uniform(0.0, 10.0) for _ in range(SITES)]
ph = [rng.uniform(4.0, 8.0) for _ in range(SITES)]
# Optimum and tolerance of each species on each gradient, and its peak count.
niches = [(rng.uniform(0, 10), rng.uniform(1.5, 4), rng.uniform(4, 8), rng.uniform(0.6, 1.5), rng.uniform(8, 40))
          for _ in range(SPECIES)]

counts = []
for i in range(SITES):
    row = []
    for (mo, mt, po, pt, peak) in niches:
        mean = peak * math.exp(-((moisture[i] - mo) / mt) ** 2 / 2 - ((ph[i] - po) / pt) ** 2 / 2)
        row.append(max(0, round(mean + rng.gauss(0, 1.5))))
    counts.append(row)


def centred(columns):
    return [[v - sum(col) / len(col) for v in col] for col in columns]


def transpose(rows):
    return [list(c) for c in zip(*rows)]


y = transpose(centred(transpose(counts)))            # sites x species
x = transpose(centred([moisture, ph]))              # sites x gradients

# Least squares: B = (X'X)^-1 X'Y for two predictors, fitted values Yhat = X B.
xtx = [[sum(x[i][a] * x[i][b] for i in range(SITES)) for b in range(2)] for a in range(2)]
det = xtx[0][0] * xtx[1][1] - xtx[0][1] * xtx[1][0]
inv = [[xtx[1][1] / det, -xtx[0][1] / det], [-xtx[1][0] / det, xtx[0][0] / det]]
xty = [[sum(x[i][a] * y[i][j] for i in range(SITES)) for j in range(SPECIES)] for a in range(2)]
b = [[sum(inv[a][c] * xty[c][j] for c in range(2)) for j in range(SPECIES)] for a in range(2)]
yhat = [[sum(x[i][a] * b[a][j] for a in range(2)) for j in range(SPECIES)] for i in range(SITES)]

# Eigenvectors of the covariance of the fitted values, by Jacobi rotations.
cov = [[sum(yhat[i][r] * yhat[i][c] for i in range(SITES)) / (SITES - 1) for c in range(SPECIES)]
       for r in range(SPECIES)]
vec = [[1.0 if r == c else 0.0 for c in range(SPECIES)] for r in range(SPECIES)]
for sweep in range(100):
    off = sum(cov[r][c] ** 2 for r in range(SPECIES) for c in range(SPECIES) if r != c)
    if off < 1e-22:
        break
    for p in range(SPECIES):
        for q in range(p + 1, SPECIES):
            if abs(cov[p][q]) < 1e-300:
                continue
            theta = (cov[q][q] - cov[p][p]) / (2 * cov[p][q])
            t = math.copysign(1.0, theta) / (abs(theta) + math.sqrt(theta * theta + 1))
            c, s = 1 / math.sqrt(t * t + 1), t / math.sqrt(t * t + 1)
            for k in range(SPECIES):
                cov[k][p], cov[k][q] = c * cov[k][p] - s * cov[k][q], s * cov[k][p] + c * cov[k][q]
            for k in range(SPECIES):
                cov[p][k], cov[q][k] = c * cov[p][k] - s * cov[q][k], s * cov[p][k] + c * cov[q][k]
            for k in range(SPECIES):
                vec[k][p], vec[k][q] = c * vec[k][p] - s * vec[k][q], s * vec[k][p] + c * vec[k][q]
order = sorted(range(SPECIES), key=lambda k: -cov[k][k])[:AXES]
scores = [[sum(yhat[i][j] * vec[j][k] for j in range(SPECIES)) for k in order] for i in range(SITES)]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "species.txt"), "w") as f:
    for row in counts:
        f.write(" ".join("%d" % v for v in row) + "\n")
with open(os.path.join(here, "fitted-site-scores.txt"), "w") as f:
    for row in scores:
        f.write(" ".join("%.6f" % v for v in row) + "\n")

depth = [rng.uniform(10.0, 60.0) for _ in range(SITES)]
uses = []
for i in range(SITES):
    wetness = moisture[i] + rng.gauss(0, 2)
    uses.append("mown" if wetness > 6.5 else "grazed" if wetness < 3.5 else "fallow")
with open(os.path.join(here, "env.csv"), "w") as f:
    f.write(",moisture,pH,depth,use\n")
    for i in range(SITES):
        f.write("%d,%.2f,%.2f,%.1f,%s\n" % (i + 1, moisture[i], ph[i], depth[i], uses[i]))
