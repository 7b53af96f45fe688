#include "report/venn_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "report/svg_writer.h"

namespace species_scores {

namespace {

// A shape in the diagram's own units, y up.
struct Shape {
    double cx, cy, rx, ry, angle; // angle in radians, anticlockwise
    // The squared elliptic radius of a point: below 1 inside.
    double level(double x, double y) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        const double u = ((x - cx) * c + (y - cy) * s) / rx, v = (-(x - cx) * s + (y - cy) * c) / ry;
        return u * u + v * v;
    }
};

// The shapes and where each group's name goes, in the diagram's units.
std::vector<Shape> shapes_for(std::size_t groups)
{
    if (groups == 2)
        return {{-0.5, 0.0, 1.0, 1.0, 0.0}, {0.5, 0.0, 1.0, 1.0, 0.0}};
    if (groups == 3)
        return {{-0.55, 0.35, 1.0, 1.0, 0.0}, {0.55, 0.35, 1.0, 1.0, 0.0}, {0.0, -0.6, 1.0, 1.0, 0.0}};
    // Four ellipses crossing in pairs: every one of the fifteen regions has
    // room for its value.
    const double a = 0.66;
    return {{-0.35, 0.05, 2.19, 0.67, a}, {-0.31, 0.89, 2.19, 0.67, a}, {0.31, 0.89, 2.19, 0.67, -a},
            {0.35, 0.05, 2.19, 0.67, -a}};
}

// Where a group's name goes: beyond its shape, away from the middle.
void name_place(const Shape& shape, std::size_t groups, std::size_t g, double& x, double& y)
{
    if (groups < 4) {
        double dx = shape.cx, dy = shape.cy - (groups == 2 ? -1.0 : 0.0);
        if (groups == 2)
            dx = 0.0; // above each circle
        const double length = std::hypot(dx, dy);
        x = shape.cx + dx / length * (shape.rx + 0.22);
        y = shape.cy + dy / length * (shape.ry + 0.22);
        return;
    }
    // At the tip of the major axis that lies outside the others.
    const double sign = (g == 0 || g == 3) ? -1.0 : 1.0;
    x = shape.cx + sign * std::cos(shape.angle) * (shape.rx + 0.25);
    y = shape.cy + sign * std::sin(shape.angle) * (shape.rx + 0.25);
}

std::string value_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    // No "-0.00": a value that rounds to nothing is nothing.
    return std::string(text) == "-0.00" ? "0.00" : text;
}

// vegan's region letters, in the order of PartitionSummary::individual,
// by the groups that hold each region.
std::vector<unsigned> region_masks(std::size_t groups)
{
    if (groups == 2)
        return {1, 2, 3};
    if (groups == 3)
        return {1, 2, 4, 3, 6, 5, 7};
    return {1, 2, 4, 8, 3, 6, 5, 9, 10, 12, 11, 7, 14, 13, 15};
}

double text_width(const std::string& text) { return 0.6 * venn_font_size * static_cast<double>(text.size()); }

} // namespace

VennLayout lay_out_venn(const PartitionSummary& partition)
{
    const std::size_t groups = partition.groups.size();
    const std::vector<Shape> shapes = shapes_for(groups);
    const std::vector<unsigned> masks = region_masks(groups);

    // 1. Each region's deepest point on a grid: the one farthest, in the
    // shapes' own measure, from every outline, the first in grid order on a tie.
    double lo_x = std::numeric_limits<double>::max(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
    for (const Shape& s : shapes) {
        const double extent = std::max(s.rx, s.ry);
        lo_x = std::min(lo_x, s.cx - extent), hi_x = std::max(hi_x, s.cx + extent);
        lo_y = std::min(lo_y, s.cy - extent), hi_y = std::max(hi_y, s.cy + extent);
    }
    const int steps = 240;
    std::vector<double> best_depth(masks.size(), -1.0), best_x(masks.size()), best_y(masks.size());
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const double x = lo_x + (hi_x - lo_x) * i / steps, y = lo_y + (hi_y - lo_y) * j / steps;
            unsigned mask = 0;
            double depth = std::numeric_limits<double>::max();
            for (std::size_t k = 0; k < shapes.size(); ++k) {
                const double level = shapes[k].level(x, y);
                if (level <= 1.0)
                    mask |= 1u << k;
                depth = std::min(depth, std::fabs(std::sqrt(level) - 1.0) * std::min(shapes[k].rx, shapes[k].ry));
            }
            for (std::size_t r = 0; r < masks.size(); ++r)
                if (masks[r] == mask && depth > best_depth[r]) {
                    best_depth[r] = depth;
                    best_x[r] = x;
                    best_y[r] = y;
                }
        }

    // 2. The picture: the diagram's units to pixels, y down, with room
    // around the shapes for the names and for the residual's line below.
    const double unit = 150.0, margin = 24.0;
    std::vector<VennText> texts;
    std::vector<double> name_x(groups), name_y(groups);
    for (std::size_t g = 0; g < groups; ++g)
        name_place(shapes[g], groups, g, name_x[g], name_y[g]);
    double left = lo_x * unit, right = hi_x * unit, top = -hi_y * unit, bottom = -lo_y * unit;
    for (std::size_t g = 0; g < groups; ++g) {
        const double half = text_width(partition.groups[g]) / 2.0;
        left = std::min(left, name_x[g] * unit - half);
        right = std::max(right, name_x[g] * unit + half);
        top = std::min(top, -name_y[g] * unit - venn_font_size);
        bottom = std::max(bottom, -name_y[g] * unit + venn_font_size / 2.0);
    }
    const std::string residual = "Residuals = " + value_text(partition.individual.back().adjusted_r_squared.value_or(0.0));
    const double residual_y = bottom + 2.0 * venn_font_size;
    bottom = residual_y + venn_font_size / 2.0;
    left = std::min(left, -text_width(residual) / 2.0);
    right = std::max(right, text_width(residual) / 2.0);
    const double dx = margin - left, dy = margin - top;
    VennLayout layout;
    layout.width = std::ceil(right - left + 2.0 * margin);
    layout.height = std::ceil(bottom - top + 2.0 * margin);
    for (const Shape& s : shapes)
        layout.shapes.push_back({s.cx * unit + dx, -s.cy * unit + dy, s.rx * unit, s.ry * unit,
                                 -s.angle * 180.0 / std::numbers::pi});
    for (std::size_t g = 0; g < groups; ++g)
        layout.texts.push_back({partition.groups[g], name_x[g] * unit + dx,
                                -name_y[g] * unit + dy + venn_font_size / 3.0, "group"});
    for (std::size_t r = 0; r < masks.size() && r < partition.individual.size(); ++r)
        layout.texts.push_back({value_text(partition.individual[r].adjusted_r_squared.value_or(0.0)),
                                best_x[r] * unit + dx, -best_y[r] * unit + dy + venn_font_size / 3.0, "fraction"});
    layout.texts.push_back({residual, dx, residual_y + dy, "residual"});
    return layout;
}

std::string venn_svg(const VennLayout& layout)
{
    auto num = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"")
        .append(num(layout.width))
        .append("\" height=\"")
        .append(num(layout.height))
        .append("\" viewBox=\"0 0 ")
        .append(num(layout.width))
        .append(" ")
        .append(num(layout.height))
        .append("\">\n");
    svg.append("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    svg.append("<g class=\"shapes\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\">\n");
    for (const VennShape& s : layout.shapes)
        svg.append("<ellipse cx=\"")
            .append(num(s.cx))
            .append("\" cy=\"")
            .append(num(s.cy))
            .append("\" rx=\"")
            .append(num(s.rx))
            .append("\" ry=\"")
            .append(num(s.ry))
            .append("\" transform=\"rotate(")
            .append(num(s.angle))
            .append(" ")
            .append(num(s.cx))
            .append(" ")
            .append(num(s.cy))
            .append(")\"/>\n");
    svg.append("</g>\n<g font-family=\"sans-serif\" font-size=\"")
        .append(num(venn_font_size))
        .append("\" text-anchor=\"middle\">\n");
    for (const VennText& t : layout.texts)
        svg.append("<text class=\"")
            .append(t.kind)
            .append("\" x=\"")
            .append(num(t.x))
            .append("\" y=\"")
            .append(num(t.y))
            .append("\">")
            .append(xml_escaped(t.text))
            .append("</text>\n");
    return svg.append("</g>\n</svg>\n");
}

} // namespace species_scores
