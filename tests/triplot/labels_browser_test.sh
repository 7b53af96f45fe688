#!/usr/bin/env bash
# The triplot's labels in a real browser: vegan's RDAs of its own tables
# (mite, raw and Hellinger, dune, varespec) in scaling 2, drawn by the
# probe and laid out by headless Chromium; a script in the page reads
# every label's box as drawn and fails on two labels that meet, a label
# over a point's marker, a label beyond the frame, a leader line through
# another label or point, or a count of labels left out that is not what
# the note under the plot says; and every point where the axes shown put
# its scores, the arrows at the multiplier the legend gives.
#
#   bash labels_browser_test.sh TRIPLOT_PROBE
set -euo pipefail
probe="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/in_browser.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
Rscript "$here/vegan_scores.R" "$work" 2
status=0
while read -r set; do
  centroids="$set-centroids.csv"
  [ -f "$centroids" ] || centroids=-
  "$probe" "$set-sites.csv" "$set-species.csv" "$set-biplot.csv" "$centroids" "$set.svg" "$set, scaling 2" > /dev/null
  xmllint --noout "$set.svg"
  # Every site, species, arrow and centroid has a name to show.
  named=0
  for table in "$set-sites.csv" "$set-species.csv" "$set-biplot.csv" "$centroids"; do
    [ "$table" = - ] || named=$((named + $(wc -l < "$table") - 1))
  done
  {
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
    sed 1d "$set.svg"
    echo "<script>const named = $named;"
    # The scores, to find each point where the axes the picture shows put it.
    /usr/bin/python3 - "$set-sites.csv" "$set-species.csv" "$set-biplot.csv" "$centroids" <<'PY'
import csv, json, sys
for kind, path in zip(["sites", "species", "arrows", "centroids"], sys.argv[1:]):
    rows = [] if path == "-" else [[float(v) for v in r[1:3]] for r in list(csv.reader(open(path)))[1:]]
    print("const " + kind + " = " + json.dumps(rows) + ";")
PY
    echo "</script>"
    cat <<'JS'
<pre id="result">RESULT: the script did not finish</pre>
<script>
window.onerror = message => { document.getElementById("result").textContent = "RESULT: error " + message; };
(() => {
const problems = [];
const svg = document.querySelector("svg");
const box = element => element.getBoundingClientRect();
const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
// Whether the segment passes through the rectangle's inside.
const crosses = (x1, y1, x2, y2, r) => {
  let lo = 0, hi = 1;
  for (const [s, d, low, high] of [[x1, x2 - x1, r.left, r.right], [y1, y2 - y1, r.top, r.bottom]]) {
    if (d === 0) { if (s <= low || s >= high) return false; continue; }
    const t1 = (low - s) / d, t2 = (high - s) / d;
    lo = Math.max(lo, Math.min(t1, t2)), hi = Math.min(hi, Math.max(t1, t2));
    if (!(lo < hi)) return false;
  }
  return true;
};
const frame = box(svg.querySelector("rect.frame"));
const labels = [...svg.querySelectorAll("text.site-label, text.species-label, text.centroid-label, text.variable-label")]
  .map(t => ({name: t.getAttribute("class") + " " + t.textContent, r: box(t)}));
const markers = [...svg.querySelectorAll("circle.site, path.species-point, rect.centroid, polygon.variable-head")]
  .map(m => ({name: m.getAttribute("class"), r: box(m)}));
if (labels.length === 0) problems.push("no labels");
if (markers.length === 0) problems.push("no markers");
let overlaps = 0;
labels.forEach((a, i) => {
  if (a.r.width === 0) problems.push(a.name + " was not drawn");
  for (const b of labels.slice(i + 1))
    if (meet(a.r, b.r)) ++overlaps, problems.push(a.name + " meets " + b.name);
  for (const m of markers)
    if (meet(a.r, m.r)) ++overlaps, problems.push(a.name + " lies over a " + m.name);
  if (a.r.left < frame.left || a.r.right > frame.right || a.r.top < frame.top || a.r.bottom > frame.bottom)
    problems.push(a.name + " runs beyond the frame");
});
// A leader starts at its own point's marker and ends short of its own
// label: it crosses no other marker and no label at all.
const leaders = [...svg.querySelectorAll("line.leader")];
for (const line of leaders) {
  const m = line.getScreenCTM(), at = (x, y) => [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f];
  const [x1, y1] = at(line.x1.baseVal.value, line.y1.baseVal.value);
  const [x2, y2] = at(line.x2.baseVal.value, line.y2.baseVal.value);
  const distance = r => Math.hypot((r.left + r.right) / 2 - x1, (r.top + r.bottom) / 2 - y1);
  const own = markers.reduce((a, b) => (distance(b.r) < distance(a.r) ? b : a));
  for (const mk of markers)
    if (mk !== own && crosses(x1, y1, x2, y2, mk.r)) problems.push("a leader crosses a " + mk.name);
  for (const l of labels)
    if (crosses(x1, y1, x2, y2, l.r)) problems.push("a leader crosses " + l.name);
}
// One scale for all: each site, species and centroid where the bottom and
// left axes put its scores, each arrow's tip at its biplot scores times
// the multiplier the legend gives.
const centre = element => { const r = box(element); return {x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2}; };
const axis = (side, coordinate) => {
  const ticks = [...svg.querySelectorAll("g.ticks." + side + " g.tick")].map(tick => ({
    value: Number(tick.querySelector("text").textContent), at: centre(tick.querySelector("line"))[coordinate]}));
  if (ticks.length < 3) problems.push(side + ": only " + ticks.length + " ticks");
  const first = ticks[0], last = ticks[ticks.length - 1];
  return v => first.at + (v - first.value) * (last.at - first.at) / (last.value - first.value);
};
const across = axis("bottom", "x"), up = axis("left", "y");
const legend = svg.querySelector("text.legend");
const multiplier = legend ? Number(legend.textContent.match(/\u00d7 ([0-9.]+)/)[1]) : 0;
const tips = [...svg.querySelectorAll("polygon.variable-head")].map(head => {
  const p = head.points.getItem(0), m = head.getScreenCTM();
  return {x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f};
});
for (const [kind, scores, found] of [
       ["site", sites, [...svg.querySelectorAll("circle.site")].map(centre)],
       ["species", species, [...svg.querySelectorAll("path.species-point")].map(centre)],
       ["centroid", centroids, [...svg.querySelectorAll("rect.centroid")].map(centre)],
       ["arrow", arrows.map(([x, y]) => [x * multiplier, y * multiplier]), tips]]) {
  if (found.length !== scores.length) problems.push(found.length + " " + kind + " markers for " + scores.length);
  found.forEach((at, i) => {
    const want = {x: across(scores[i][0]), y: up(scores[i][1])};
    if (!(Math.hypot(at.x - want.x, at.y - want.y) <= 1))
      problems.push(kind + " " + (i + 1) + " at " + at.x.toFixed(2) + "," + at.y.toFixed(2) + ", not " +
                    want.x.toFixed(2) + "," + want.y.toFixed(2));
  });
}
const note = svg.querySelector("text.note");
const leftOut = note ? Number(note.textContent.match(/^(\d+) labels? left out/)[1]) : 0;
if (labels.length + leftOut !== named)
  problems.push(labels.length + " labels drawn and " + leftOut + " left out of " + named + " names");
document.getElementById("result").textContent = problems.length === 0
  ? "RESULT: ok " + overlaps + " overlaps, " + labels.length + " labels drawn (" + leaders.length +
      " with leaders), " + leftOut + " left out of " + named
  : "RESULT: failed\n" + problems.join("\n");
})();
</script></body></html>
JS
  } > page.html
  echo -n "$set: "
  in_browser 'RESULT: ok 0 overlaps' || status=1
done < sets.txt
exit $status
