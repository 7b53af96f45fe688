#!/usr/bin/env bash
# A genome scan's plots in a real browser: headless Chromium lays out the
# Manhattan plot and the biplot of loci the program writes, and a script
# in each page measures where the points, cells, lines and labels ended
# up against the axes the picture itself shows and the loci's own table.
# Then a scan of 60,000 loci: its Manhattan plot stays small and opens.
set -euo pipefail
program="$1"
source "$(dirname "$0")/support/in_browser.sh"
measure="$(cd "$(dirname "$0")/support" && pwd)/svg_measure.js"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
random.seed(5)
n = 40
samples = ["ind%d" % (i + 1) for i in range(n)]
env = [(random.gauss(0, 1), random.gauss(0, 1)) for _ in range(n)]
with open("env.csv", "w") as f:
    f.write(",temp,rain\n")
    for s, (t, r) in zip(samples, env):
        f.write("%s,%.6f,%.6f\n" % (s, t, r))
with open("g.vcf", "w") as f:
    f.write("##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n")
    f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(samples) + "\n")
    for l in range(150):
        chromosome = ("chr1", "chr2", "chr3")[l * 3 // 150]
        frequency = random.uniform(0.15, 0.85)
        calls = []
        for t, _ in env:
            p = min(0.95, max(0.05, 0.5 + 0.45 * t)) if l % 17 == 3 else frequency
            calls.append(("0/0", "0/1", "1/1")[(random.random() < p) + (random.random() < p)])
        f.write("%s\t%d\tsnp%d\tG\tA\t.\tPASS\t.\tGT\t%s\n" % (chromosome, 5000 + 131 * l, l + 1, "\t".join(calls)))
# Many loci of few individuals, without places: by their numbers.
random.seed(6)
with open("many.geno", "w") as f:
    for l in range(60000):
        q = random.uniform(0.1, 0.9)
        f.write("".join(str((random.random() < q) + (random.random() < q)) for _ in range(12)) + "\n")
with open("many.csv", "w") as f:
    f.write("temp,rain\n")
    for i in range(12):
        f.write("%.4f,%.4f\n" % (random.gauss(0, 1), random.gauss(0, 1)))
PY
"$program" -g g.vcf -e env.csv --outliers 2 --loci loci.csv --site-scores sites.csv \
  --manhattan manhattan.svg --plot biplot.svg
"$program" -g many.geno -e many.csv --outliers 2 --manhattan many.svg
xmllint --noout manhattan.svg biplot.svg many.svg
size=$(stat -c %s many.svg)
if [ "$size" -gt 1000000 ]; then echo "many.svg: $size bytes"; exit 1; fi

# The tables as rows of cells by their names, for the pages' scripts.
tables_js='
const table = id => {
  const lines = document.getElementById(id).textContent.trim().split("\n");
  const names = lines[0].split(",");
  return lines.slice(1).map(line => Object.fromEntries(line.split(",").map((v, i) => [names[i], v])));
};
'

page() { # svg, then the ids and files of the tables, then the check
  local svg="$1" check="$2"
  shift 2
  {
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
    sed 1d "$svg"
    while [ $# -gt 0 ]; do
      echo "<script type=\"text/plain\" id=\"$1\">"; cat "$2"; echo '</script>'
      shift 2
    done
    echo '<pre id="result">RESULT: the script did not finish</pre>'
    echo '<script>'
    echo 'window.onerror = message => { document.getElementById("result").textContent = "RESULT: error " + message; };'
    echo "(() => { $tables_js"
    cat "$measure"
    cat "$check"
    echo '})();'
    echo '</script></body></html>'
  } > page.html
}

# The Manhattan plot: each locus's point at its -log10 p on the left axis,
# the chromosomes left to right in the file's order, each in one colour
# and its neighbours in the other, its name under its points, and the
# line between the outliers and the rest.
cat > manhattan.js <<'JS'
const loci = table("loci");
const left = axis("left", "y");
const points = [...svg.querySelectorAll("g.loci circle")];
if (points.length !== loci.length) problems.push(points.length + " points for " + loci.length + " loci");
const chromosomes = [...new Set(loci.map(l => l.chromosome))];
const spans = chromosomes.map(() => ({from: Infinity, to: -Infinity, colours: new Set()}));
let previous = null;
points.forEach((point, i) => {
  const locus = loci[i], c = centre(point);
  near(locus.locus + " up", c.y, left.at(-Math.log10(Number(locus.p))));
  const k = chromosomes.indexOf(locus.chromosome);
  const span = spans[k];
  if (previous && previous.k === k && !(c.x > previous.x)) problems.push(locus.locus + " is not right of the locus before");
  span.from = Math.min(span.from, c.x);
  span.to = Math.max(span.to, c.x);
  span.colours.add(getComputedStyle(point).fill);
  previous = {k, x: c.x};
});
spans.forEach((span, k) => {
  if (span.colours.size !== 1) problems.push(chromosomes[k] + ": " + span.colours.size + " colours");
  if (k > 0 && !(spans[k - 1].to < span.from)) problems.push(chromosomes[k] + " overlaps the chromosome before");
  if (k > 0 && [...span.colours][0] === [...spans[k - 1].colours][0])
    problems.push(chromosomes[k] + " has the colour of the chromosome before");
  if (k > 1 && [...span.colours][0] !== [...spans[k - 2].colours][0])
    problems.push(chromosomes[k] + " has a third colour");
});
const labels = [...svg.querySelectorAll("text.chromosome-label")];
if (labels.length !== chromosomes.length) problems.push(labels.length + " chromosome labels");
labels.forEach((label, k) => {
  const x = centre(label).x;
  if (label.textContent !== chromosomes[k] || x < spans[k].from || x > spans[k].to)
    problems.push("label " + label.textContent + " at " + x.toFixed(1) + " is not under its loci");
});
const line = svg.querySelector("line.fdr");
const outliers = loci.filter(l => l.outlier === "TRUE").length;
if (!line || outliers === 0) problems.push("no line, or no outlier to test it by");
else {
  const y = centre(line).y;
  points.forEach((point, i) => {
    const above = centre(point).y <= y + 0.5;
    if (above !== (loci[i].outlier === "TRUE")) problems.push(loci[i].locus + ": on the wrong side of the line");
  });
}
textsInside();
report(points.length + " points, " + outliers + " outliers");
JS
page manhattan.svg manhattan.js loci loci.csv
in_browser 'RESULT: ok 150 points, '

# The biplot of loci: each locus inside a drawn cell at its scores on the
# bottom and left axes, every cell holding one at least; the sites at
# their scores on the top and right axes; an arrow for each variable.
cat > biplot.js <<'JS'
const loci = table("loci"), sites = table("sites");
const bottom = axis("bottom", "x"), left = axis("left", "y"), top = axis("top", "x"), right = axis("right", "y");
const cells = [...svg.querySelectorAll("rect.loci-cell")].map(cell => ({box: cell.getBoundingClientRect(), held: 0}));
loci.forEach(locus => {
  const x = bottom.at(Number(locus.score_RDA1)), y = left.at(Number(locus.score_RDA2));
  const holding = cells.filter(c => x >= c.box.left - 0.01 && x <= c.box.right + 0.01 &&
                                    y >= c.box.top - 0.01 && y <= c.box.bottom + 0.01);
  if (holding.length === 0) problems.push(locus.locus + " lies in no cell");
  holding.forEach(c => ++c.held);
});
cells.forEach((c, i) => { if (c.held === 0) problems.push("cell " + i + " holds no locus"); });
const circles = [...svg.querySelectorAll("circle.site")];
if (circles.length !== sites.length) problems.push(circles.length + " sites drawn for " + sites.length);
circles.forEach((circle, i) => {
  near("site " + (i + 1) + " across", centre(circle).x, top.at(Number(sites[i].RDA1)));
  near("site " + (i + 1) + " up", centre(circle).y, right.at(Number(sites[i].RDA2)));
});
const arrows = svg.querySelectorAll("polygon.variable-head").length;
if (arrows !== 2) problems.push(arrows + " variable arrows");
if (svg.querySelectorAll("polygon.head, text.species-label").length !== 0) problems.push("loci drawn as species");
textsInside();
report(cells.length + " cells, " + circles.length + " sites");
JS
page biplot.svg biplot.js loci loci.csv sites sites.csv
in_browser 'RESULT: ok [0-9]* cells, 40 sites'

# 60,000 loci (less those of no variation): ten thousand points, the rest
# as cells inside the frame.
cat > many.js <<'JS'
const frame = svg.querySelector("rect.frame").getBoundingClientRect();
const points = svg.querySelectorAll("g.loci circle").length;
const cells = [...svg.querySelectorAll("g.cells rect")];
if (points !== 10000) problems.push(points + " points");
if (cells.length === 0) problems.push("no cells");
cells.forEach((cell, i) => {
  const r = cell.getBoundingClientRect();
  if (r.left < frame.left - 0.5 || r.right > frame.right + 0.5 || r.top < frame.top - 0.5 || r.bottom > frame.bottom + 0.5)
    problems.push("cell " + i + " outside the frame");
});
if (!/^[0-9,]+ loci: the 10,000 of least p as points/.test(svg.querySelector("text.note").textContent))
  problems.push("the note: " + svg.querySelector("text.note").textContent);
const ticks = svg.querySelectorAll("g.ticks.bottom g.tick").length;
if (ticks < 3) problems.push(ticks + " ticks of locus numbers");
textsInside();
report(points + " points, " + cells.length + " cells");
JS
page many.svg many.js
in_browser 'RESULT: ok 10000 points, [0-9]* cells'
