"""The biplot with matplotlib, laid out by the program's own biplot
geometry (the rules of its SVG): species arrows on the bottom and left
axes, sites on the top and right, the numeric variables' arrows filling
75 % of the frame, factor levels as squares at their centroids."""

from __future__ import annotations

from . import _core

SPECIES = "#b2182b"
SITES = "#2c4e80"
VARIABLES = "#1b7837"
_ALIGN = ("left", "center", "right")  # the geometry's anchors: start, middle, end


def _layout_data(result, axes, title):
    k = result.species.shape[1]
    if k < 2:
        raise ValueError(f"the RDA has {k} axis; a biplot needs two")
    for axis in axes:
        if not isinstance(axis, int) or not 1 <= axis <= k:
            raise ValueError(f"axes: the RDA has {k} axes; there is no axis {axis!r}")
    a, b = axes[0] - 1, axes[1] - 1
    variables = result.biplot.loc[result._numeric_variables]
    return {
        "species_x": result.species.iloc[:, a].tolist(), "species_y": result.species.iloc[:, b].tolist(),
        "species_names": [str(s) for s in result.species.index],
        "site_x": result.sites.iloc[:, a].tolist(), "site_y": result.sites.iloc[:, b].tolist(),
        "site_names": list(result._site_names),
        "variable_x": variables.iloc[:, a].tolist(), "variable_y": variables.iloc[:, b].tolist(),
        "variable_names": [str(v) for v in variables.index],
        "centroid_x": result.centroids.iloc[:, a].tolist(), "centroid_y": result.centroids.iloc[:, b].tolist(),
        "centroid_names": [str(c) for c in result.centroids.index],
        "x_title": str(result.species.columns[a]), "y_title": str(result.species.columns[b]),
        "title": title,
    }


def draw_biplot(result, ax, axes, title):
    import matplotlib.pyplot as plt
    from matplotlib.patches import Polygon, Rectangle

    g = _core.biplot_layout(_layout_data(result, axes, title))
    if ax is None:
        _, ax = plt.subplots(figsize=(6.3, 6.3))
    size = g["size"]
    ax.set_xlim(0, size)
    ax.set_ylim(size, 0)  # the picture's y runs downwards
    ax.set_aspect("equal")
    ax.set_axis_off()
    # Picture units to points, so that the text keeps its size in the frame.
    figure = ax.figure
    width_points = ax.get_position().width * figure.get_figwidth() * 72
    points = width_points / size
    fonts = {name: value * points for name, value in g["fonts"].items()}

    def text(label, font, colour, **extra):
        ax.text(label["x"], label["y"], label["text"], ha=_ALIGN[label["anchor"]], va="baseline",
                fontsize=font, color=colour, **extra)

    left, top, right, bottom = g["frame"]
    ox, oy = g["origin"]
    ax.plot([left, right], [oy, oy], ls=(0, (4, 3)), lw=0.8 * points, color="#808080")
    ax.plot([ox, ox], [top, bottom], ls=(0, (4, 3)), lw=0.8 * points, color="#808080")
    ax.add_patch(Rectangle((left, top), right - left, bottom - top, fill=False, edgecolor="black", lw=points))
    for side, x1, y1, x2, y2, label in g["ticks"]:
        colour = "black" if side < 2 else SITES  # bottom and left: the arrows' scale
        ax.plot([x1, x2], [y1, y2], color=colour, lw=points)
        text(label, fonts["tick"], colour)

    def arrows(markers, colour):
        for i, drawn in enumerate(markers["drawn"]):
            if drawn:
                ax.plot([ox, markers["x"][i]], [oy, markers["y"][i]], color=colour, lw=1.2 * points)
                if markers["headed"][i]:
                    h = markers["head"][i]
                    ax.add_patch(Polygon([(h[0], h[1]), (h[2], h[3]), (h[4], h[5])], closed=True, color=colour))

    def labels(markers, font, colour):
        for i, labelled in enumerate(markers["labelled"]):
            if labelled:
                label = {"x": markers["label_x"][i], "y": markers["label_y"][i], "anchor": markers["anchor"][i],
                         "text": markers["text"][i]}
                text(label, font, colour)

    s = g["sites"]
    drawn = [i for i, d in enumerate(s["drawn"]) if d]
    ax.scatter([s["x"][i] for i in drawn], [s["y"][i] for i in drawn], s=(5 * points) ** 2, color=SITES,
               edgecolors="none")
    labels(s, fonts["site"], SITES)
    arrows(g["species"], SPECIES)
    labels(g["species"], fonts["label"], SPECIES)
    arrows(g["variables"], VARIABLES)
    labels(g["variables"], fonts["label"], VARIABLES)
    c = g["centroids"]
    drawn = [i for i, d in enumerate(c["drawn"]) if d]
    ax.scatter([c["x"][i] for i in drawn], [c["y"][i] for i in drawn], s=(6 * points) ** 2, marker="s",
               color=VARIABLES, edgecolors="none")
    labels(c, fonts["site"], VARIABLES)
    if g["legend"]["text"]:
        text(g["legend"], fonts["legend"], VARIABLES)
    text(g["title"], fonts["title"], "black")
    text(g["x_title"], fonts["axis_title"], "black")
    text(g["y_title"], fonts["axis_title"], "black", rotation=90, rotation_mode="anchor")
    return ax
