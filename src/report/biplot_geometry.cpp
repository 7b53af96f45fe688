#include "report/biplot_geometry.h"

#include <algorithm>
#include <cmath>

namespace species_scores {

namespace {

constexpr double widest_label = 220.0; // longer names are fitted to this
constexpr double label_gap = 5.0;      // between an arrowhead or a point and its label
constexpr double frame_right = frame_left + frame_size;
constexpr double frame_bottom = frame_top + frame_size;

double power_of_ten(int k)
{
    double value = 1.0;
    for (int i = 0; i < std::abs(k); ++i)
        value *= 10.0;
    return value;
}

// The largest distance of a finite value from zero, 1 when there is none.
double reach(const std::vector<double>& a, const std::vector<double>& b)
{
    double most = 0.0;
    for (const auto* values : {&a, &b})
        for (const double v : *values)
            if (std::isfinite(v))
                most = std::max(most, std::fabs(v));
    return most > 0.0 ? most : 1.0;
}

struct Extent {
    double lo = 0.0, hi = 0.0;
    void take(double v)
    {
        if (std::isfinite(v))
            lo = std::min(lo, v), hi = std::max(hi, v);
    }
};

// The text's extent across for its anchor.
double left_of(const Label& label, double width)
{
    switch (label.anchor) {
    case Anchor::start:
        return label.x;
    case Anchor::middle:
        return label.x - width / 2;
    case Anchor::end:
        return label.x - width;
    }
    return label.x;
}

// Sets the label's text and width limit, and moves it inside the frame.
void fit_label(Label& label, const std::string& text, double font)
{
    label.text = text;
    double width = estimated_width(text, font);
    if (width > widest_label) {
        label.squeeze_to = widest_label;
        width = widest_label;
    }
    const double left = left_of(label, width);
    if (left < frame_left + 2)
        label.x += frame_left + 2 - left;
    else if (left + width > frame_right - 2)
        label.x -= left + width - (frame_right - 2);
    const double ascent = 0.8 * font, descent = 0.25 * font;
    label.y = std::clamp(label.y, frame_top + 2 + ascent, frame_bottom - 2 - descent);
}

// A label beyond the point (x, y), on the side away from the origin along
// the direction (dx, dy), a unit vector in picture units (y downwards).
Label label_beyond(double x, double y, double dx, double dy, double font)
{
    Label label;
    label.x = x + dx * label_gap;
    label.y = y + dy * label_gap;
    label.anchor = dx > 0.35 ? Anchor::start : dx < -0.35 ? Anchor::end : Anchor::middle;
    if (dy > 0.35)
        label.y += 0.8 * font; // below: the text hangs from the point
    else if (dy >= -0.35)
        label.y += 0.35 * font; // level: centred on the point
    return label;
}

// The indices of the `count` longest arrows, longest first, ties by order.
std::vector<std::size_t> longest(const std::vector<Arrow>& arrows, double ox, double oy, std::size_t count)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < arrows.size(); ++i)
        if (arrows[i].drawn)
            order.push_back(i);
    auto length = [&](std::size_t i) { return std::hypot(arrows[i].x - ox, arrows[i].y - oy); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
    if (order.size() > count)
        order.resize(count);
    return order;
}

} // namespace

Ticks round_ticks(double lo, double hi)
{
    Ticks ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return ticks;
    const double raw = (hi - lo) / 5;
    int k = static_cast<int>(std::floor(std::log10(raw)));
    double mantissa = raw / (k < 0 ? 1.0 / power_of_ten(k) : power_of_ten(k));
    int step = mantissa < 1.5 ? 1 : mantissa < 3.5 ? 2 : mantissa < 7.5 ? 5 : 10;
    if (step == 10)
        step = 1, ++k;
    ticks.decimals = std::max(0, -k);
    // A tick is i * step * 10^k, divided by an exact power of ten for
    // negative k so that it is the double nearest the decimal it shows.
    const double scale = power_of_ten(k);
    auto tick = [&](double i) { return k < 0 ? i * step / scale : i * step * scale; };
    const double unit = k < 0 ? step / scale : step * scale;
    for (double i = std::ceil(lo / unit); tick(i) <= hi; ++i)
        if (tick(i) >= lo)
            ticks.values.push_back(tick(i) == 0.0 ? 0.0 : tick(i));
    return ticks;
}

double estimated_width(const std::string& text, double font_size)
{
    double ems = 0.0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue; // the rest of a multi-byte letter
        if (byte >= 0x80)
            ems += 0.85;
        else if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@')
            ems += 1.0;
        else if (c >= 'A' && c <= 'Z')
            ems += 0.78;
        else
            ems += 0.64;
    }
    return ems * font_size;
}

BiplotGeometry lay_out_biplot(const BiplotData& data)
{
    BiplotGeometry g;
    // Each set on its own scale, both brought to a reach of 1; then one
    // range, with room for the labels, serves across and up.
    const double arrow_reach = reach(data.species_x, data.species_y);
    const double site_reach = reach(data.site_x, data.site_y);
    Extent t;
    for (std::size_t i = 0; i < data.species_x.size(); ++i)
        t.take(data.species_x[i] / arrow_reach), t.take(data.species_y[i] / arrow_reach);
    for (std::size_t i = 0; i < data.site_x.size(); ++i)
        t.take(data.site_x[i] / site_reach), t.take(data.site_y[i] / site_reach);
    if (!(t.hi > t.lo))
        t.lo = -1.0, t.hi = 1.0;
    const double pad = 0.12 * (t.hi - t.lo);
    const double lo = t.lo - pad, hi = t.hi + pad;
    const double units_per_t = frame_size / (hi - lo);
    g.origin_x = frame_left - lo * units_per_t;
    g.origin_y = frame_top + hi * units_per_t;

    g.arrows.units_per_score = units_per_t / arrow_reach;
    g.arrows.lo = lo * arrow_reach, g.arrows.hi = hi * arrow_reach;
    g.arrows.ticks = round_ticks(g.arrows.lo, g.arrows.hi);
    g.sites.units_per_score = units_per_t / site_reach;
    g.sites.lo = lo * site_reach, g.sites.hi = hi * site_reach;
    g.sites.ticks = round_ticks(g.sites.lo, g.sites.hi);

    for (std::size_t i = 0; i < data.species_x.size(); ++i) {
        Arrow a;
        const double x = data.species_x[i], y = data.species_y[i];
        a.drawn = std::isfinite(x) && std::isfinite(y);
        if (a.drawn)
            a.x = g.origin_x + x * g.arrows.units_per_score, a.y = g.origin_y - y * g.arrows.units_per_score;
        g.species.push_back(a);
    }
    for (const std::size_t i : longest(g.species, g.origin_x, g.origin_y, most_labelled)) {
        Arrow& a = g.species[i];
        const double length = std::hypot(a.x - g.origin_x, a.y - g.origin_y);
        const double dx = length > 0 ? (a.x - g.origin_x) / length : 1.0;
        const double dy = length > 0 ? (a.y - g.origin_y) / length : 0.0;
        a.labelled = true;
        a.label = label_beyond(a.x, a.y, dx, dy, label_font);
        fit_label(a.label, data.species_names[i], label_font);
    }

    const bool name_sites = !data.site_names.empty() && data.site_x.size() <= most_labelled;
    for (std::size_t i = 0; i < data.site_x.size(); ++i) {
        SitePoint s;
        const double x = data.site_x[i], y = data.site_y[i];
        s.drawn = std::isfinite(x) && std::isfinite(y);
        if (s.drawn) {
            s.x = g.origin_x + x * g.sites.units_per_score, s.y = g.origin_y - y * g.sites.units_per_score;
            if (name_sites) {
                s.labelled = true;
                s.label = label_beyond(s.x, s.y, 1.0, 0.0, site_font);
                fit_label(s.label, data.site_names[i], site_font);
            }
        }
        g.site_points.push_back(s);
    }

    g.title = {picture_size / 2, 26.0, Anchor::middle, data.title, 0.0};
    if (estimated_width(data.title, title_font) > picture_size - 40)
        g.title.squeeze_to = picture_size - 40;
    g.x_title = {frame_left + frame_size / 2, frame_bottom + 42, Anchor::middle, data.x_title, 0.0};
    g.y_title = {frame_left - 58, frame_top + frame_size / 2, Anchor::middle, data.y_title, 0.0};
    for (Label* axis : {&g.x_title, &g.y_title})
        if (estimated_width(axis->text, axis_title_font) > frame_size)
            axis->squeeze_to = frame_size;
    return g;
}

} // namespace species_scores
