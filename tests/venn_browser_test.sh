#!/usr/bin/env bash
# The partition's Venn diagrams (two, three and four groups) in a real
# browser: headless Chromium lays out each SVG, and a script in the page
# checks that every text is drawn inside the picture, that no two texts
# overlap, and that each fraction's value lies in exactly the shapes of
# its region (vegan's letters a, b, ... in order).
set -euo pipefail
program="$1"
source "$(dirname "$0")/support/in_browser.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
random.seed(3)
n = 30
with open("species.csv", "w") as f:
    f.write("," + ",".join("Sp%02d" % j for j in range(1, 9)) + "\n")
    for i in range(n):
        f.write("s%d," % (i + 1) + ",".join(str(random.randint(0, 9)) for _ in range(8)) + "\n")
with open("env.csv", "w") as f:
    f.write(",moisture,depth,pH,shade,slope\n")
    for i in range(n):
        f.write("s%d," % (i + 1) + ",".join("%.3f" % random.uniform(0, 10) for _ in range(5)) + "\n")
PY
"$program" -s species.csv -e env.csv -o two.csv --partition "moisture,depth;pH" --partition-plot two.svg
"$program" -s species.csv -e env.csv -o three.csv --partition "moisture;depth,pH;shade" --partition-plot three.svg
"$program" -s species.csv -e env.csv -o four.csv --partition "moisture;depth;pH,shade;slope" --partition-plot four.svg
for svg in two.svg three.svg four.svg; do xmllint --noout "$svg"; done

{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
  for svg in two.svg three.svg four.svg; do echo "<div>"; sed 1d "$svg"; echo "</div>"; done
  cat <<'JS'
<pre id="result">RESULT: the script did not finish</pre>
<script>
window.onerror = message => { document.getElementById("result").textContent = "RESULT: error " + message; };
(() => {
const problems = [];
// vegan's regions in letter order, by the groups (bits) that hold them.
const regions = {2: [1, 2, 3], 3: [1, 2, 4, 3, 6, 5, 7], 4: [1, 2, 4, 8, 3, 6, 5, 9, 10, 12, 11, 7, 14, 13, 15]};
let fractions = 0;
document.querySelectorAll("svg").forEach((svg, which) => {
  const name = ["two", "three", "four"][which];
  const picture = svg.getBoundingClientRect();
  const shapes = [...svg.querySelectorAll("ellipse")];
  const texts = [...svg.querySelectorAll("text")];
  const boxes = texts.map(t => t.getBoundingClientRect());
  texts.forEach((t, i) => {
    const r = boxes[i];
    if (r.width === 0) problems.push(name + ": \"" + t.textContent + "\" was not drawn");
    if (r.left < picture.left - 0.5 || r.right > picture.right + 0.5 || r.top < picture.top - 0.5 ||
        r.bottom > picture.bottom + 0.5)
      problems.push(name + ": \"" + t.textContent + "\" runs off the picture");
    for (let j = 0; j < i; ++j) {
      const o = boxes[j];
      if (r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
        problems.push(name + ": \"" + t.textContent + "\" overlaps \"" + texts[j].textContent + "\"");
    }
  });
  const values = texts.filter(t => t.classList.contains("fraction"));
  const expected = regions[shapes.length];
  if (values.length !== expected.length) problems.push(name + ": " + values.length + " fractions");
  values.forEach((t, k) => {
    const r = t.getBoundingClientRect();
    // The middle of the text, in each shape's own coordinates.
    const screen = new DOMPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    let mask = 0;
    shapes.forEach((shape, g) => {
      const local = screen.matrixTransform(shape.getScreenCTM().inverse());
      if (shape.isPointInFill(local)) mask |= 1 << g;
    });
    if (mask !== expected[k]) problems.push(name + ": fraction " + (k + 1) + " in shapes " + mask + ", not " + expected[k]);
    ++fractions;
  });
  if (svg.querySelectorAll("text.group").length !== shapes.length) problems.push(name + ": group names missing");
});
document.getElementById("result").textContent =
  problems.length === 0 ? "RESULT: ok " + fractions + " fractions" : "RESULT: failed\n" + problems.join("\n");
})();
</script></body></html>
JS
} > page.html

in_browser 'RESULT: ok 25 fractions'
