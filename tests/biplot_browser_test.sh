#!/usr/bin/env bash
# The biplot in a real browser: headless Chromium lays out the SVG the
# program writes, and a script in the page measures where each arrowhead,
# site and label ended up, against the axes the picture itself shows.
set -euo pipefail
program="$1"
source "$(dirname "$0")/support/in_browser.sh"
measure="$(cd "$(dirname "$0")/support" && pwd)/svg_measure.js"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > species.csv <<'CSV'
"","Carex nigra","Deschampsia cespitosa subsp. alpina","Juncus effusus","Sphagnum","Molinia caerulea"
"q1",3,0,1,7,2
"q2",0,4,2,1,5
"q3",6,1,0,0,3
"q4",2,2,5,3,0
"q5",1,7,1,2,2
"q6",4,0,3,6,1
"q7",0,3,4,0,6
"q8",5,2,2,4,1
CSV
cat > fitted.csv <<'CSV'
"","RDA1","RDA2","RDA3"
"q1",1.8,-0.6,0.2
"q2",-1.1,1.3,0.1
"q3",2.2,0.4,-0.3
"q4",-0.4,-1.5,0.6
"q5",-2.0,0.9,-0.2
"q6",1.2,-1.1,0.4
"q7",-1.6,0.2,-0.5
"q8",0.9,0.3,0.1
CSV
"$program" -s species.csv -f fitted.csv --source rda -o scores.csv --plot plot.svg
xmllint --noout plot.svg

{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
  sed 1d plot.svg
  echo '<script type="text/plain" id="scores">'; cat scores.csv; echo '</script>'
  echo '<script type="text/plain" id="fitted">'; cat fitted.csv; echo '</script>'
  echo '<pre id="result">RESULT: the script did not finish</pre><script>'
  echo 'window.onerror = message => { document.getElementById("result").textContent = "RESULT: error " + message; };'
  echo '(() => {'
  cat "$measure"
  cat <<'JS'
const rows = id => document.getElementById(id).textContent.trim().split("\n").slice(1)
  .map(line => line.split(",").slice(1).map(Number));
const bottom = axis("bottom", "x"), left = axis("left", "y");
const top = axis("top", "x"), right = axis("right", "y");
// Equal aspect: a length of the picture's width, measured in units across
// and up, differs by less than a pixel.
const picture = svg.getBoundingClientRect();
for (const [name, a, b] of [["arrows", bottom, left], ["sites", top, right]])
  if (Math.abs(a.perUnit + b.perUnit) * picture.width / Math.abs(a.perUnit) > 1)
    problems.push(name + ": " + a.perUnit + " across, " + -b.perUnit + " up for one unit");

const scores = rows("scores"), fitted = rows("fitted");
const heads = [...svg.querySelectorAll("polygon.head")];
if (heads.length !== scores.length) problems.push(heads.length + " arrowheads for " + scores.length + " species");
const origin = {x: bottom.at(0), y: left.at(0)};
const tips = heads.map((head, i) => {
  const p = head.points.getItem(0), m = head.getScreenCTM();
  const tip = {x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f};
  const box = head.getBoundingClientRect();
  if (tip.x < box.left - 0.5 || tip.x > box.right + 0.5 || tip.y < box.top - 0.5 || tip.y > box.bottom + 0.5)
    problems.push("species " + (i + 1) + ": the tip lies outside its arrowhead's box");
  near("species " + (i + 1) + " across", tip.x, bottom.at(scores[i][0]));
  near("species " + (i + 1) + " up", tip.y, left.at(scores[i][1]));
  return tip;
});
const sites = [...svg.querySelectorAll("circle.site")];
if (sites.length !== fitted.length) problems.push(sites.length + " site points for " + fitted.length + " sites");
sites.forEach((site, i) => {
  near("site " + (i + 1) + " across", centre(site).x, top.at(fitted[i][0]));
  near("site " + (i + 1) + " up", centre(site).y, right.at(fitted[i][1]));
});
// Each species label lies farther from the origin than its arrowhead.
[...svg.querySelectorAll("text.species-label")].forEach((label, i) => {
  const c = centre(label), tip = tips[i];
  if (Math.hypot(c.x - origin.x, c.y - origin.y) <= Math.hypot(tip.x - origin.x, tip.y - origin.y))
    problems.push("label " + label.textContent + " is not beyond its arrowhead");
});
textsInside();
report(heads.length + " arrowheads, " + sites.length + " sites");
})();
</script></body></html>
JS
} > page.html

in_browser 'RESULT: ok 5 arrowheads, 8 sites'
