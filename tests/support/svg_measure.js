// What the browser tests measure of an SVG the program drew, for a page's
// script to build on: the faults found (`problems`), an element's centre
// on the screen, the map from a value to the screen that a side's ticks
// and their printed values show, a position within a pixel of where it
// belongs, and every text drawn inside the picture.
const problems = [];
const svg = document.querySelector("svg");
const centre = element => {
  const r = element.getBoundingClientRect();
  return {x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2};
};
const axis = (side, coordinate) => {
  const ticks = [...svg.querySelectorAll("g.ticks." + side + " g.tick")].map(tick => ({
    value: Number(tick.querySelector("text").textContent),
    at: centre(tick.querySelector("line"))[coordinate],
  }));
  if (ticks.length < 3) problems.push(side + ": only " + ticks.length + " ticks");
  const first = ticks[0], last = ticks[ticks.length - 1];
  const perUnit = (last.at - first.at) / (last.value - first.value);
  return {perUnit, at: v => first.at + (v - first.value) * perUnit};
};
const near = (what, got, want) => {
  if (!(Math.abs(got - want) <= 1)) problems.push(what + ": at " + got.toFixed(2) + ", expected " + want.toFixed(2));
};
const textsInside = () => {
  const picture = svg.getBoundingClientRect();
  for (const text of svg.querySelectorAll("text")) {
    const r = text.getBoundingClientRect();
    if (r.width === 0) problems.push("\"" + text.textContent + "\" was not drawn");
    if (r.left < picture.left - 0.5 || r.right > picture.right + 0.5 || r.top < picture.top - 0.5 ||
        r.bottom > picture.bottom + 0.5)
      problems.push("\"" + text.textContent + "\" runs off the picture");
  }
};
// The page's result line: "RESULT: ok" and what was measured, or the faults.
const report = ok => {
  document.getElementById("result").textContent =
    problems.length === 0 ? "RESULT: ok " + ok : "RESULT: failed\n" + problems.join("\n");
};
