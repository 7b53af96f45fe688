/*
 * Turns a finished biplot geometry into SVG text. Positions come from the geometry; here they are
 * only formatted, grouped and coloured. An Svg object gathers the markup in one string, the
 * helpers append ticks, arrows and leader lines to it, and biplot_svg calls them in painting
 * order, since in SVG a later element covers an earlier one. Colours are mostly set on the
 * enclosing group, so a helper's output takes the colour of the group that is open when it is
 * called.
 */
#include "report/svg_writer.h"

#include <algorithm>
#include <cmath>

namespace species_scores {

namespace {

constexpr const char* species_colour = "#b2182b";
constexpr const char* site_colour = "#2c4e80";
constexpr const char* variable_colour = "#1b7837";

std::string fixed(double value, int decimals = 2) { return fixed_decimals(value, decimals); }

class Svg {
public:
    Svg& operator<<(const std::string& text) { return text_ += text, *this; }
    Svg& operator<<(const char* text) { return text_ += text, *this; }
    // Numbers streamed directly get two decimals; one that needs another precision goes through
    // fixed() first and arrives here as text.
    Svg& operator<<(double value) { return text_ += fixed(value), *this; }

    // The extra text goes into the tag as it stands, unescaped, so it must begin with a space and
    // be valid attribute markup.
    void line(double x1, double y1, double x2, double y2, const char* extra = "")
    {
        *this << "<line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2 << "\" y2=\"" << y2 << "\"" << extra
              << "/>\n";
    }
    void text(const Label& label, double font, const char* css_class, const char* extra = "")
    {
        // Indexed by the label's anchor value, so the order here must match that enumeration's.
        static const char* const anchors[] = {"start", "middle", "end"};
        *this << "<text class=\"" << css_class << "\" x=\"" << label.x << "\" y=\"" << label.y << "\" font-size=\""
              << fixed(font, 0) << "\" text-anchor=\"" << anchors[static_cast<int>(label.anchor)] << "\"";
        // textLength makes the viewer fit the glyphs to the given width; at zero or less the text
        // keeps its natural width.
        if (label.squeeze_to > 0)
            *this << " textLength=\"" << label.squeeze_to << "\" lengthAdjust=\"spacingAndGlyphs\"";
        *this << extra << ">" << xml_escaped(label.text) << "</text>\n";
    }
    // Moves the text out, so this is the last call on the object.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Indexed by the side's enumeration value, not by its position in the geometry's list of sides.
constexpr const char* side_names[] = {"bottom", "left", "top", "right"};

void ticks(Svg& svg, const TickedSide& ticked)
{
    svg << "<g class=\"ticks " << side_names[static_cast<int>(ticked.side)] << "\">\n";
    for (const Tick& tick : ticked.ticks) {
        svg << "<g class=\"tick\">";
        svg.line(tick.from.x, tick.from.y, tick.to.x, tick.to.y);
        // The groups around the ticks set a stroke for the lines, which the text would inherit as
        // an outline.
        svg.text(tick.label, tick_font, "tick-label", " stroke=\"none\"");
        svg << "</g>\n";
    }
    svg << "</g>\n";
}

void arrow(Svg& svg, const BiplotGeometry& g, const Marker& a, const char* kind = "")
{
    // The kind is a class prefix: empty gives "arrow" and "head", "variable-" gives
    // "variable-arrow" and "variable-head". The temporary string lives until the call returns, so
    // its c_str() stays valid.
    svg.line(g.origin_x, g.origin_y, a.x, a.y, (std::string(" class=\"") + kind + "arrow\"").c_str());
    if (!a.headed)
        return;
    // Its first point is the tip, at the scores.
    svg << "<polygon class=\"" << kind << "head\" points=\"" << a.head[0].x << "," << a.head[0].y << " " << a.head[1].x
        << "," << a.head[1].y << " " << a.head[2].x << "," << a.head[2].y << "\"/>\n";
}

// The lines that join labels set apart to their points, before the labels.
void leaders(Svg& svg, const std::vector<Marker>& markers)
{
    for (const Marker& m : markers)
        if (m.leader)
            svg.line(m.leader_from.x, m.leader_from.y, m.leader_to.x, m.leader_to.y,
                     " class=\"leader\" stroke-width=\"0.6\"");
}

// Leaders in a group of their own, for markers whose group sets only a fill: a line without a
// stroke would not show. The species and variables groups have a stroke and call leaders()
// directly.
void leader_group(Svg& svg, const std::vector<Marker>& markers, const char* colour)
{
    if (std::none_of(markers.begin(), markers.end(), [](const Marker& m) { return m.leader; }))
        return;
    svg << "<g class=\"leaders\" stroke=\"" << colour << "\">\n";
    leaders(svg, markers);
    svg << "</g>\n";
}

} // namespace

std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Plain char may be signed, which would make the bytes of a multi-byte UTF-8 character
            // negative and turn them into '?'. Of the bytes below 0x20 only the tab is kept, so a
            // line break becomes '?' too.
            const auto byte = static_cast<unsigned char>(c);
            out += byte < 0x20 && c != '\t' ? '?' : c;
        }
    }
    return out;
}

std::string biplot_svg(const BiplotGeometry& g, const LociDensity* loci)
{
    Svg svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"16cm\" height=\"16cm\" viewBox=\"0 0 "
        << fixed(picture_size, 0) << " " << fixed(picture_size, 0) << "\" font-family=\"sans-serif\">\n"
        << "<title>" << xml_escaped(g.title.text) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<g class=\"origin\" stroke=\"#808080\" stroke-width=\"0.8\" stroke-dasharray=\"4 3\">\n";
    svg.line(frame_left, g.origin_y, frame_right, g.origin_y);
    svg.line(g.origin_x, frame_top, g.origin_x, frame_bottom);
    svg << "</g>\n";
    svg << "<rect class=\"frame\" x=\"" << frame_left << "\" y=\"" << frame_top << "\" width=\"" << frame_size
        << "\" height=\"" << frame_size << "\" fill=\"none\" stroke=\"black\"/>\n";
    svg << "<g stroke=\"black\" fill=\"black\">\n";
    ticks(svg, g.sides[0]);
    ticks(svg, g.sides[1]);
    svg << "</g>\n<g stroke=\"" << site_colour << "\" fill=\"" << site_colour << "\">\n";
    ticks(svg, g.sides[2]);
    ticks(svg, g.sides[3]);
    svg << "</g>\n";

    if (loci != nullptr) {
        svg << "<g class=\"loci\" fill=\"" << species_colour << "\" shape-rendering=\"crispEdges\">\n";
        // The opacity is the cell's share of the number of shades: shade 2 of 4 is drawn at 0.5.
        // The cast keeps the division from being an integer one.
        for (const DensityCell& c : loci->cells)
            svg << "<rect class=\"loci-cell\" x=\"" << c.x << "\" y=\"" << c.y << "\" width=\"" << density_cell
                << "\" height=\"" << density_cell << "\" fill-opacity=\""
                << fixed(static_cast<double>(c.shade) / loci->shades, 3) << "\"/>\n";
        svg << "</g>\n";
    }
    svg << "<g class=\"sites\" fill=\"" << site_colour << "\">\n";
    for (const Marker& s : g.site_points)
        if (s.drawn)
            svg << "<circle class=\"site\" cx=\"" << s.x << "\" cy=\"" << s.y << "\" r=\"2.5\"/>\n";
    // A second pass, so that no site's circle covers a label. Drawn and labelled are separate
    // flags, each tested alone.
    for (const Marker& s : g.site_points)
        if (s.labelled)
            svg.text(s.label, site_font, "site-label");
    svg << "</g>\n";
    leader_group(svg, g.site_points, site_colour);

    svg << "<g class=\"species\" stroke=\"" << species_colour << "\" fill=\"" << species_colour
        << "\" stroke-width=\"1.2\">\n";
    // Species are either all arrows or all crosses. A cross at (100, 50) is the path M97
    // 50H103M100 47V53, two strokes of 6 units through the point.
    for (const Marker& a : g.species)
        if (a.drawn && !g.species_as_points)
            arrow(svg, g, a);
        else if (a.drawn) // a cross, as vegan marks species
            svg << "<path class=\"species-point\" d=\"M" << a.x - 3 << " " << a.y << "H" << a.x + 3 << "M" << a.x
                << " " << a.y - 3 << "V" << a.y + 3 << "\"/>\n";
    leaders(svg, g.species);
    // The labels get a group with a fill and no stroke, since the 1.2 stroke of the shapes would
    // thicken the letters.
    svg << "</g>\n<g class=\"species-labels\" fill=\"" << species_colour << "\">\n";
    for (const Marker& a : g.species)
        if (a.labelled)
            svg.text(a.label, label_font, "species-label");
    svg << "</g>\n";

    if (!g.variables.empty() || !g.centroids.empty()) {
        svg << "<g class=\"variables\" stroke=\"" << variable_colour << "\" fill=\"" << variable_colour
            << "\" stroke-width=\"1.2\">\n";
        for (const Marker& a : g.variables)
            if (a.drawn)
                arrow(svg, g, a, "variable-");
        // The square is 6 units wide, so taking 3 from each coordinate centres it on the centroid.
        for (const Marker& c : g.centroids)
            if (c.drawn)
                svg << "<rect class=\"centroid\" x=\"" << c.x - 3 << "\" y=\"" << c.y - 3
                    << "\" width=\"6\" height=\"6\"/>\n";
        leaders(svg, g.variables);
        leaders(svg, g.centroids);
        svg << "</g>\n<g class=\"variable-labels\" fill=\"" << variable_colour << "\">\n";
        for (const Marker& a : g.variables)
            if (a.labelled)
                svg.text(a.label, label_font, "variable-label");
        for (const Marker& c : g.centroids)
            if (c.labelled)
                svg.text(c.label, site_font, "centroid-label");
        svg << "</g>\n";
        // Inside the branch for variables and centroids, so without either there is no legend,
        // even if its text is set.
        if (!g.legend.text.empty())
            svg.text(g.legend, legend_font, "legend");
    }

    if (!g.note.text.empty())
        svg.text(g.note, legend_font, "note");
    svg.text(g.title, title_font, "title");
    svg.text(g.x_title, axis_title_font, "axis-title");
    // Turned about its own position, the title stays where the geometry put it and reads upwards.
    // The named string keeps the attribute alive for the call below.
    const std::string turn = " transform=\"rotate(-90 " + fixed(g.y_title.x) + " " + fixed(g.y_title.y) + ")\"";
    svg.text(g.y_title, axis_title_font, "axis-title", turn.c_str());
    svg << "</svg>\n";
    return svg.take();
}

} // namespace species_scores
