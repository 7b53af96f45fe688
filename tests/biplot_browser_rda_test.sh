#!/usr/bin/env bash
# The biplot of an RDA in a real browser: each explanatory variable's
# arrowhead lies at its biplot scores times the factor the legend gives,
# read on the axes the picture shows; each centroid at its mean site
# scores on the sites' axes; every text inside the picture.
set -euo pipefail
program="$1"
source "$(dirname "$0")/support/in_browser.sh"
measure="$(cd "$(dirname "$0")/support" && pwd)/svg_measure.js"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > species.csv <<'CSV'
"","Carex nigra","Juncus effusus","Sphagnum","Molinia caerulea","Erica tetralix"
"q1",3,0,7,2,1
"q2",0,4,1,5,0
"q3",6,1,0,3,2
"q4",2,2,3,0,5
"q5",1,7,2,2,0
"q6",4,0,6,1,3
"q7",0,3,0,6,1
"q8",5,2,4,1,4
"q9",2,5,1,3,2
CSV
cat > env.csv <<'CSV'
"","water table","pH","grazing"
"q1",12,4.1,"none"
"q2",30,5.2,"sheep"
"q3",8,4.4,"none"
"q4",22,4.9,"cattle"
"q5",35,5.6,"sheep"
"q6",10,4.0,"cattle"
"q7",28,5.0,"sheep"
"q8",15,4.6,"none"
"q9",25,5.3,"cattle"
CSV
"$program" -s species.csv -e env.csv -o scores.csv --summary summary.json --plot plot.svg
xmllint --noout plot.svg
/usr/bin/python3 - > expected.js <<'PY'
import json
s = json.load(open("summary.json"))
print("const biplot = " + json.dumps({k: v[:2] for k, v in s["biplot"].items()}) + ";")
print("const centroids = " + json.dumps({k: v[:2] for k, v in s["centroids"].items()}) + ";")
PY

{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
  sed 1d plot.svg
  echo '<script>'; cat expected.js; echo '</script>'
  echo '<pre id="result">RESULT: the script did not finish</pre><script>'
  echo 'window.onerror = message => { document.getElementById("result").textContent = "RESULT: error " + message; };'
  echo '(() => {'
  cat "$measure"
  cat <<'JS'
const bottom = axis("bottom", "x"), left = axis("left", "y"), top = axis("top", "x"), right = axis("right", "y");
const legend = svg.querySelector("text.legend").textContent;
const factor = Number(legend.match(/\u00d7 ([0-9.]+)/)[1]);
const names = Object.keys(biplot);
const heads = [...svg.querySelectorAll("polygon.variable-head")];
if (heads.length !== names.length) problems.push(heads.length + " variable arrows for " + names.length);
const labels = [...svg.querySelectorAll("text.variable-label")].map(t => t.textContent);
heads.forEach((head, i) => {
  const p = head.points.getItem(0), m = head.getScreenCTM();
  const tip = {x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f};
  const score = biplot[labels[i]];
  if (!score) { problems.push("no variable " + labels[i]); return; }
  near(labels[i] + " across", tip.x, bottom.at(score[0] * factor));
  near(labels[i] + " up", tip.y, left.at(score[1] * factor));
});
const squares = [...svg.querySelectorAll("rect.centroid")];
const levels = [...svg.querySelectorAll("text.centroid-label")].map(t => t.textContent);
if (squares.length !== Object.keys(centroids).length) problems.push(squares.length + " centroids");
squares.forEach((square, i) => {
  const mean = centroids[levels[i]];
  near(levels[i] + " across", centre(square).x, top.at(mean[0]));
  near(levels[i] + " up", centre(square).y, right.at(mean[1]));
});
textsInside();
report(heads.length + " variables, " + squares.length + " centroids");
})();
</script></body></html>
JS
} > page.html

in_browser 'RESULT: ok 2 variables, 3 centroids'
