/*
 * Turns a finished ManhattanGeometry into the text of an SVG picture. All the arithmetic of the
 * plot is already in the geometry, so the code here walks its lists and appends one element for
 * each entry to a single string. SVG paints in document order, so the order of the appends decides
 * what covers what: background, cells, points, the dashed line, the frame, then ticks and labels.
 * Coordinates pass through one rounding helper and label texts through one escaping helper.
 */
#include "report/manhattan_svg.h"

#include "report/svg_writer.h"

namespace species_scores {

namespace {

// The chromosomes' two colours, and the line's.
constexpr const char* colours[] = {"#2c4e80", "#e08214"};
constexpr const char* line_colour = "#b2182b";

std::string at(double value) { return fixed_decimals(value, 2); }

// The label's text is escaped here, but `extra` goes into the start tag as it is: it must be
// ready-made attributes that begin with a space.
void text(std::string& svg, const Label& label, double font, const char* css_class, const std::string& extra = "")
{
    // Indexed by the integer value of the label's Anchor, so the order has to follow that of the
    // enumerators.
    static const char* const anchors[] = {"start", "middle", "end"};
    svg.append("<text class=\"").append(css_class).append("\" x=\"").append(at(label.x)).append("\" y=\"");
    svg.append(at(label.y)).append("\" font-size=\"").append(fixed_decimals(font, 0)).append("\" text-anchor=\"");
    svg.append(anchors[static_cast<int>(label.anchor)]).append("\"");
    // A squeeze_to of 0 leaves the text at its natural width; the layout sets it when its estimate
    // exceeds the room, and the renderer then narrows glyphs and gaps alike.
    if (label.squeeze_to > 0)
        svg.append(" textLength=\"").append(at(label.squeeze_to)).append("\" lengthAdjust=\"spacingAndGlyphs\"");
    svg.append(extra).append(">").append(xml_escaped(label.text)).append("</text>\n");
}

// The lines inherit the group's black stroke. The labels switch it off again, as their letters
// would otherwise be outlined and look bold.
void ticks(std::string& svg, const std::vector<Tick>& all, const char* side)
{
    svg.append("<g class=\"ticks ").append(side).append("\" stroke=\"black\">\n");
    for (const Tick& t : all) {
        svg.append("<g class=\"tick\"><line x1=\"").append(at(t.from.x)).append("\" y1=\"").append(at(t.from.y));
        svg.append("\" x2=\"").append(at(t.to.x)).append("\" y2=\"").append(at(t.to.y)).append("\"/>");
        text(svg, t.label, tick_font, "tick-label", " stroke=\"none\"");
        svg.append("</g>\n");
    }
    svg.append("</g>\n");
}

} // namespace

std::string manhattan_svg(const ManhattanGeometry& g)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // 24 by 12 cm has the 2:1 shape of the 900 by 450 viewBox, so a unit is equally long both
    // ways.
    svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"24cm\" height=\"12cm\" viewBox=\"0 0 ");
    svg.append(fixed_decimals(manhattan_width, 0)).append(" ").append(fixed_decimals(manhattan_height, 0));
    svg.append("\" font-family=\"sans-serif\">\n<title>").append(xml_escaped(g.title.text)).append("</title>\n");
    svg.append("<style>.c0{fill:").append(colours[0]).append("}.c1{fill:").append(colours[1]).append("}</style>\n");
    svg.append("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");

    // The cells first, the points over them.
    // Neighbouring cells meet without a seam between them.
    svg.append("<g class=\"cells\" shape-rendering=\"crispEdges\">\n");
    for (const ManhattanCells& c : g.cells) {
        // The colour becomes one digit that names a class of the style element above, so it has to
        // be 0 or 1.
        svg.append("<rect class=\"c").append(1, static_cast<char>('0' + c.colour)).append("\" x=\"").append(at(c.x));
        svg.append("\" y=\"").append(at(c.top)).append("\" width=\"").append(at(manhattan_cell));
        // y grows downwards, so bottom less top is positive: a run of the three lowest cells goes
        // from 364 to 370 and is 6 high.
        svg.append("\" height=\"").append(at(c.bottom - c.top)).append("\"/>\n");
    }
    svg.append("</g>\n<g class=\"loci\">\n");
    for (const ManhattanPoint& p : g.points) {
        svg.append("<circle class=\"c").append(1, static_cast<char>('0' + p.colour)).append("\" cx=\"").append(at(p.x));
        svg.append("\" cy=\"").append(at(p.y)).append("\" r=\"").append(at(manhattan_point_radius)).append("\"/>\n");
    }
    svg.append("</g>\n");
    if (g.fdr_y) {
        svg.append("<line class=\"fdr\" x1=\"").append(at(manhattan_left)).append("\" y1=\"").append(at(*g.fdr_y));
        svg.append("\" x2=\"").append(at(manhattan_right)).append("\" y2=\"").append(at(*g.fdr_y));
        svg.append("\" stroke=\"").append(line_colour).append("\" stroke-width=\"1\" stroke-dasharray=\"6 3\"/>\n");
        text(svg, g.fdr_label, tick_font, "fdr-label", std::string(" fill=\"") + line_colour + "\"");
    }
    svg.append("<rect class=\"frame\" x=\"").append(at(manhattan_left)).append("\" y=\"").append(at(manhattan_top));
    svg.append("\" width=\"").append(at(manhattan_right - manhattan_left)).append("\" height=\"");
    svg.append(at(manhattan_bottom - manhattan_top)).append("\" fill=\"none\" stroke=\"black\"/>\n");
    ticks(svg, g.y_ticks, "left");
    ticks(svg, g.x_ticks, "bottom");
    svg.append("<g class=\"chromosomes\">\n");
    // The layout fills either these labels, with several chromosomes, or the bottom ticks, with
    // one; the other list is empty and draws nothing.
    for (const Label& label : g.chromosome_labels)
        text(svg, label, tick_font, "chromosome-label");
    svg.append("</g>\n");
    text(svg, g.title, title_font, "title");
    text(svg, g.x_title, axis_title_font, "axis-title");
    // Turned about its own anchor point, (25, 210), so the title stays in place and reads upwards.
    text(svg, g.y_title, axis_title_font, "axis-title",
         " transform=\"rotate(-90 " + at(g.y_title.x) + " " + at(g.y_title.y) + ")\"");
    // The note is empty when every plotted locus is a point and the line is drawn.
    if (!g.note.text.empty())
        text(svg, g.note, legend_font, "note");
    return svg.append("</svg>\n");
}

} // namespace species_scores
