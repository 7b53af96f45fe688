#include "report/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace species_scores {

namespace {

constexpr const char* species_colour = "#b2182b";
constexpr const char* site_colour = "#2c4e80";

// A number with a fixed count of decimals, never "-0".
std::string fixed(double value, int decimals = 2)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string s(text, result.ptr);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

class Svg {
public:
    Svg& operator<<(const std::string& text) { return text_ += text, *this; }
    Svg& operator<<(const char* text) { return text_ += text, *this; }
    Svg& operator<<(double value) { return text_ += fixed(value), *this; }

    void line(double x1, double y1, double x2, double y2, const char* extra = "")
    {
        *this << "<line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2 << "\" y2=\"" << y2 << "\"" << extra
              << "/>\n";
    }
    void text(const Label& label, double font, const char* css_class, const char* extra = "")
    {
        static const char* const anchors[] = {"start", "middle", "end"};
        *this << "<text class=\"" << css_class << "\" x=\"" << label.x << "\" y=\"" << label.y << "\" font-size=\""
              << fixed(font, 0) << "\" text-anchor=\"" << anchors[static_cast<int>(label.anchor)] << "\"";
        if (label.squeeze_to > 0)
            *this << " textLength=\"" << label.squeeze_to << "\" lengthAdjust=\"spacingAndGlyphs\"";
        *this << extra << ">" << xml_escaped(label.text) << "</text>\n";
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// The ticks of one scale on one side of the frame.
void ticks(Svg& svg, const BiplotGeometry& g, const Scale& scale, const char* side)
{
    const std::string s = side;
    const Ticks& shown = s == "bottom" || s == "top" ? scale.across : scale.up;
    svg << "<g class=\"ticks " << s << "\">\n";
    for (const double v : shown.values) {
        Label label;
        label.text = fixed(v, shown.decimals);
        svg << "<g class=\"tick\">";
        if (s == "bottom" || s == "top") {
            const double x = g.origin_x + v * scale.units_per_score;
            const double y = s == "bottom" ? frame_bottom : frame_top;
            const double out = s == "bottom" ? 5 : -5;
            svg.line(x, y, x, y + out);
            label.x = x, label.anchor = Anchor::middle;
            label.y = s == "bottom" ? frame_bottom + 17 : frame_top - 9;
        } else {
            const double y = g.origin_y - v * scale.units_per_score;
            const double x = s == "left" ? frame_left : frame_right;
            const double out = s == "left" ? -5 : 5;
            svg.line(x, y, x + out, y);
            label.x = s == "left" ? frame_left - 7 : frame_right + 7;
            label.y = y + 0.35 * tick_font;
            label.anchor = s == "left" ? Anchor::end : Anchor::start;
        }
        svg.text(label, tick_font, "tick-label", " stroke=\"none\"");
        svg << "</g>\n";
    }
    svg << "</g>\n";
}

void arrow(Svg& svg, const BiplotGeometry& g, const Arrow& a)
{
    svg.line(g.origin_x, g.origin_y, a.x, a.y, " class=\"arrow\"");
    const double dx = a.x - g.origin_x, dy = a.y - g.origin_y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0))
        return;
    // The head: its first point is the tip, at the scores.
    const double ux = dx / length, uy = dy / length;
    const double back = std::min(8.0, length), half = back * 0.4;
    const double bx = a.x - ux * back, by = a.y - uy * back;
    svg << "<polygon class=\"head\" points=\"" << a.x << "," << a.y << " " << bx - uy * half << ","
        << by + ux * half << " " << bx + uy * half << "," << by - ux * half << "\"/>\n";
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
            const auto byte = static_cast<unsigned char>(c);
            out += byte < 0x20 && c != '\t' ? '?' : c;
        }
    }
    return out;
}

std::string biplot_svg(const BiplotGeometry& g)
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
    ticks(svg, g, g.arrows, "bottom");
    ticks(svg, g, g.arrows, "left");
    svg << "</g>\n<g stroke=\"" << site_colour << "\" fill=\"" << site_colour << "\">\n";
    ticks(svg, g, g.sites, "top");
    ticks(svg, g, g.sites, "right");
    svg << "</g>\n";

    svg << "<g class=\"sites\" fill=\"" << site_colour << "\">\n";
    for (const SitePoint& s : g.site_points)
        if (s.drawn)
            svg << "<circle class=\"site\" cx=\"" << s.x << "\" cy=\"" << s.y << "\" r=\"2.5\"/>\n";
    for (const SitePoint& s : g.site_points)
        if (s.labelled)
            svg.text(s.label, site_font, "site-label");
    svg << "</g>\n";

    svg << "<g class=\"species\" stroke=\"" << species_colour << "\" fill=\"" << species_colour
        << "\" stroke-width=\"1.2\">\n";
    for (const Arrow& a : g.species)
        if (a.drawn)
            arrow(svg, g, a);
    svg << "</g>\n<g class=\"species-labels\" fill=\"" << species_colour << "\">\n";
    for (const Arrow& a : g.species)
        if (a.labelled)
            svg.text(a.label, label_font, "species-label");
    svg << "</g>\n";

    svg.text(g.title, title_font, "title");
    svg.text(g.x_title, axis_title_font, "axis-title");
    const std::string turn = " transform=\"rotate(-90 " + fixed(g.y_title.x) + " " + fixed(g.y_title.y) + ")\"";
    svg.text(g.y_title, axis_title_font, "axis-title", turn.c_str());
    svg << "</svg>\n";
    return svg.take();
}

} // namespace species_scores
