#include "report/biplot_geometry.h"

#include "report/label_placement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace species_scores {

namespace {

constexpr double widest_label = 220.0; // longer names are fitted to this
constexpr double label_gap = 5.0;      // between an arrowhead or a point and its label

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

// The room between the frame's edges and the square the scores are drawn in.
struct Room {
    double left = 12.0, right = 12.0, top = 12.0, bottom = 12.0;
};
constexpr double most_room = 0.3 * frame_size;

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

struct Box {
    double left, right, top, bottom;
};

double ascent(double font) { return 0.8 * font; }
double descent(double font) { return 0.25 * font; }

// Sets the label's text and the width it is fitted to when too long.
Box measure(Label& label, const std::string& text, double font)
{
    label.text = text;
    double width = estimated_width(text, font);
    if (width > widest_label) {
        label.squeeze_to = widest_label;
        width = widest_label;
    }
    const double left = left_of(label, width);
    return {left, left + width, label.y - ascent(font), label.y + descent(font)};
}

// How far a box reaches beyond the frame's inset on each side (negative
// when it keeps clear of it).
struct Overreach {
    double left, right, top, bottom;
};
Overreach overreach(const Box& box)
{
    return {frame_left + label_inset - box.left, box.right - (frame_right - label_inset),
            frame_top + label_inset - box.top, box.bottom - (frame_bottom - label_inset)};
}

// Moves a label that still does not fit inside the frame.
void keep_inside(Label& label, const Box& box)
{
    const Overreach over = overreach(box);
    if (over.left > 0)
        label.x += over.left;
    else if (over.right > 0)
        label.x -= over.right;
    if (over.top > 0)
        label.y += over.top;
    else if (over.bottom > 0)
        label.y -= over.bottom;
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
        label.y += ascent(font); // below: the text hangs from the point
    else if (dy >= -0.35)
        label.y += 0.35 * font; // level: centred on the point
    return label;
}

// The indices of the `count` longest arrows, longest first, ties by order.
std::vector<std::size_t> longest(const std::vector<Marker>& arrows, double ox, double oy, std::size_t count)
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

// Places the arrows, the sites and their labels for the given room, and
// gives how far the labels reach beyond the frame on each side.
Room place(const BiplotData& data, const Room& room, double arrow_reach, double site_reach, const Extent& across,
           const Extent& up, BiplotGeometry& g)
{
    const double width = frame_size - room.left - room.right;
    const double height = frame_size - room.top - room.bottom;
    // Picture units for one unit of the scores brought to a reach of 1.
    const double units_per_reach = std::min(width / (across.hi - across.lo), height / (up.hi - up.lo));
    // The square of the scores is centred in what the room leaves.
    g.origin_x =
        frame_left + room.left + (width - (across.hi - across.lo) * units_per_reach) / 2 - across.lo * units_per_reach;
    g.origin_y = frame_top + room.top + (height - (up.hi - up.lo) * units_per_reach) / 2 + up.hi * units_per_reach;
    g.arrows.units_per_score = units_per_reach / arrow_reach;
    g.sites.units_per_score = units_per_reach / site_reach;

    g.species.clear();
    for (std::size_t i = 0; i < data.species_x.size(); ++i) {
        Marker a;
        const double x = data.species_x[i], y = data.species_y[i];
        a.drawn = std::isfinite(x) && std::isfinite(y);
        if (a.drawn)
            a.x = g.origin_x + x * g.arrows.units_per_score, a.y = g.origin_y - y * g.arrows.units_per_score;
        g.species.push_back(a);
    }
    Room beyond{0, 0, 0, 0};
    auto reach_of = [&](const Box& box) {
        const Overreach over = overreach(box);
        beyond.left = std::max(beyond.left, over.left);
        beyond.right = std::max(beyond.right, over.right);
        beyond.top = std::max(beyond.top, over.top);
        beyond.bottom = std::max(beyond.bottom, over.bottom);
    };
    std::vector<Box> boxes(g.species.size());
    for (const std::size_t i : longest(g.species, g.origin_x, g.origin_y, most_labelled)) {
        Marker& a = g.species[i];
        const double length = std::hypot(a.x - g.origin_x, a.y - g.origin_y);
        const double dx = length > 0 ? (a.x - g.origin_x) / length : 1.0;
        const double dy = length > 0 ? (a.y - g.origin_y) / length : 0.0;
        a.labelled = true;
        a.label = label_beyond(a.x, a.y, dx, dy, label_font);
        reach_of(boxes[i] = measure(a.label, data.species_names[i], label_font));
    }

    const bool name_sites = !data.site_names.empty() && data.site_x.size() <= most_labelled;
    g.site_points.clear();
    std::vector<Box> site_boxes(data.site_x.size());
    for (std::size_t i = 0; i < data.site_x.size(); ++i) {
        Marker s;
        const double x = data.site_x[i], y = data.site_y[i];
        s.drawn = std::isfinite(x) && std::isfinite(y);
        if (s.drawn) {
            s.x = g.origin_x + x * g.sites.units_per_score, s.y = g.origin_y - y * g.sites.units_per_score;
            if (name_sites) {
                s.labelled = true;
                s.label = label_beyond(s.x, s.y, 1.0, 0.0, site_font);
                reach_of(site_boxes[i] = measure(s.label, data.site_names[i], site_font));
            }
        }
        g.site_points.push_back(s);
    }
    for (std::size_t i = 0; i < g.species.size(); ++i)
        if (g.species[i].labelled)
            keep_inside(g.species[i].label, boxes[i]);
    for (std::size_t i = 0; i < g.site_points.size(); ++i)
        if (g.site_points[i].labelled)
            keep_inside(g.site_points[i].label, site_boxes[i]);
    return beyond;
}

// The head of an arrow from the origin to its tip: never longer than the
// arrow, so that its base does not pass the origin.
void put_head(Marker& a, double origin_x, double origin_y)
{
    const double dx = a.x - origin_x, dy = a.y - origin_y;
    const double length = std::sqrt(dx * dx + dy * dy);
    a.headed = length > 0;
    if (!a.headed)
        return;
    const double ux = dx / length, uy = dy / length;
    const double back = std::min(head_length, length), half = back * head_half_width;
    const double bx = a.x - ux * back, by = a.y - uy * back;
    a.head[0] = {a.x, a.y};
    a.head[1] = {bx - uy * half, by + ux * half};
    a.head[2] = {bx + uy * half, by - ux * half};
}

// The ticks of one scale on one side of the frame.
TickedSide ticks_on(Side side, const BiplotGeometry& g, const Scale& scale)
{
    TickedSide ticked;
    ticked.side = side;
    const bool across = side == Side::bottom || side == Side::top;
    const Ticks& values = across ? scale.across : scale.up;
    for (const double v : values.values) {
        Tick tick;
        tick.label.text = fixed_decimals(v, values.decimals);
        switch (side) {
        case Side::bottom:
        case Side::top: {
            const double x = g.origin_x + v * scale.units_per_score;
            const double y = side == Side::bottom ? frame_bottom : frame_top;
            tick.from = {x, y};
            tick.to = {x, side == Side::bottom ? y + tick_length : y - tick_length};
            tick.label.x = x;
            tick.label.anchor = Anchor::middle;
            // Below the mark by its length and a text's ascent; above it by
            // its length and a little.
            tick.label.y = side == Side::bottom ? frame_bottom + 17 : frame_top - 9;
            break;
        }
        case Side::left:
        case Side::right: {
            const double y = g.origin_y - v * scale.units_per_score;
            const double x = side == Side::left ? frame_left : frame_right;
            tick.from = {x, y};
            tick.to = {side == Side::left ? x - tick_length : x + tick_length, y};
            tick.label.x = side == Side::left ? frame_left - 7 : frame_right + 7;
            tick.label.y = y + 0.35 * tick_font; // centred on the mark
            tick.label.anchor = side == Side::left ? Anchor::end : Anchor::start;
            break;
        }
        }
        ticked.ticks.push_back(tick);
    }
    return ticked;
}

// A marker at (x, y) with its label beyond it, away from the origin, kept
// inside the frame.
Marker labelled_marker(double x, double y, const std::string& name, double font, bool away_from_origin,
                       const BiplotGeometry& g)
{
    Marker m;
    m.x = x, m.y = y;
    m.drawn = std::isfinite(x) && std::isfinite(y);
    if (!m.drawn)
        return m;
    const double length = std::hypot(x - g.origin_x, y - g.origin_y);
    const bool away = away_from_origin && length > 0;
    m.label = label_beyond(x, y, away ? (x - g.origin_x) / length : 1.0, away ? (y - g.origin_y) / length : 0.0, font);
    m.labelled = true;
    keep_inside(m.label, measure(m.label, name, font));
    return m;
}

// The variables' arrows scaled so that the farthest reaches the fill share
// of the room on its side, and the centroids on the sites' scale.
void place_variables(const BiplotData& data, BiplotGeometry& g)
{
    const double room[] = {frame_right - g.origin_x, g.origin_x - frame_left, g.origin_y - frame_top,
                           frame_bottom - g.origin_y};
    double reach[] = {0.0, 0.0, 0.0, 0.0}; // right, left, up, down, in biplot score units
    for (std::size_t i = 0; i < data.variable_x.size(); ++i) {
        const double x = data.variable_x[i], y = data.variable_y[i];
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        reach[0] = std::max(reach[0], x), reach[1] = std::max(reach[1], -x);
        reach[2] = std::max(reach[2], y), reach[3] = std::max(reach[3], -y);
    }
    double units = 0.0;
    for (int side = 0; side < 4; ++side)
        if (reach[side] > 0 && room[side] > 0)
            units = units == 0.0 ? room[side] / reach[side] : std::min(units, room[side] / reach[side]);
    g.units_per_biplot_score = variable_fill * units;
    for (std::size_t i = 0; i < data.variable_x.size(); ++i) {
        Marker a = labelled_marker(g.origin_x + data.variable_x[i] * g.units_per_biplot_score,
                                   g.origin_y - data.variable_y[i] * g.units_per_biplot_score, data.variable_names[i],
                                   label_font, true, g);
        if (a.drawn)
            put_head(a, g.origin_x, g.origin_y);
        g.variables.push_back(a);
    }
    for (std::size_t i = 0; i < data.centroid_x.size(); ++i)
        g.centroids.push_back(labelled_marker(g.origin_x + data.centroid_x[i] * g.sites.units_per_score,
                                              g.origin_y - data.centroid_y[i] * g.sites.units_per_score,
                                              data.centroid_names[i], site_font, false, g));
    if (!data.variable_x.empty() && g.units_per_biplot_score > 0) {
        const double factor = g.units_per_biplot_score / g.arrows.units_per_score;
        g.legend = {picture_size / 2, picture_size - 10, Anchor::middle,
                    "Explanatory variables: biplot scores \xC3\x97 " + fixed_decimals(factor, 3) +
                        " on the bottom and left axes (" + fixed_decimals(100 * variable_fill, 0) +
                        " % of the frame, as vegan scales them)",
                    0.0};
        if (estimated_width(g.legend.text, legend_font) > picture_size - 20)
            g.legend.squeeze_to = picture_size - 20;
    }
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

std::string fixed_decimals(double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string shown(text, result.ptr);
    if (shown.front() == '-' && shown.find_first_not_of("-0.") == std::string::npos)
        shown.erase(0, 1);
    return shown;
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
    // Each set on its own scale, both brought to a reach of 1.
    const double arrow_reach = reach(data.species_x, data.species_y);
    const double site_reach = reach(data.site_x, data.site_y);
    Extent across, up;
    for (std::size_t i = 0; i < data.species_x.size(); ++i)
        across.take(data.species_x[i] / arrow_reach), up.take(data.species_y[i] / arrow_reach);
    for (std::size_t i = 0; i < data.site_x.size(); ++i)
        across.take(data.site_x[i] / site_reach), up.take(data.site_y[i] / site_reach);
    for (Extent* e : {&across, &up})
        if (!(e->hi > e->lo))
            e->lo = -1.0, e->hi = 1.0;

    // Labels that run beyond the frame widen the room on their side until
    // all fit or the room is at its most; what still does not fit is moved in.
    Room room;
    for (int round = 0; round < 20; ++round) {
        const Room beyond = place(data, room, arrow_reach, site_reach, across, up, g);
        if (beyond.left <= 0 && beyond.right <= 0 && beyond.top <= 0 && beyond.bottom <= 0)
            break;
        auto widen = [](double& side, double by) { side = std::min(most_room, side + std::max(0.0, by) + 0.5); };
        if (beyond.left > 0) widen(room.left, beyond.left);
        if (beyond.right > 0) widen(room.right, beyond.right);
        if (beyond.top > 0) widen(room.top, beyond.top);
        if (beyond.bottom > 0) widen(room.bottom, beyond.bottom);
    }

    const double left_units = (frame_left - g.origin_x), right_units = (frame_right - g.origin_x);
    const double top_units = (g.origin_y - frame_top), bottom_units = (g.origin_y - frame_bottom);
    for (Scale* scale : {&g.arrows, &g.sites}) {
        scale->across = round_ticks(left_units / scale->units_per_score, right_units / scale->units_per_score);
        scale->up = round_ticks(bottom_units / scale->units_per_score, top_units / scale->units_per_score);
    }
    g.sides[0] = ticks_on(Side::bottom, g, g.arrows);
    g.sides[1] = ticks_on(Side::left, g, g.arrows);
    g.sides[2] = ticks_on(Side::top, g, g.sites);
    g.sides[3] = ticks_on(Side::right, g, g.sites);
    for (Marker& a : g.species)
        if (a.drawn)
            put_head(a, g.origin_x, g.origin_y);

    place_variables(data, g);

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

namespace {

// A triplot label's box: the text's estimated width and a browser's
// ascent and descent for the sans-serif fonts it may draw in, with a
// margin all round, so that boxes kept apart here stay apart as drawn.
constexpr double triplot_ascent = 0.95, triplot_descent = 0.26; // of the font size
constexpr double box_margin = 1.0;
// The points' markers, as svg_writer draws them, by their half sides.
constexpr double site_half = 2.5, species_half = 3.0, centroid_half = 3.0;

struct Labelling {
    std::vector<LabelRequest> requests;
    std::vector<Rect> obstacles;
    std::vector<Marker*> markers; // the marker each request labels
    std::vector<double> fonts;
};

Rect around(double x, double y, double half)
{
    const double h = half + box_margin;
    return {x - h, x + h, y - h, y + h};
}

// A request for the marker's label, unless it has no name or no place.
void ask(Labelling& l, Marker& m, const std::string& name, double font, double half, int rank, const BiplotGeometry& g)
{
    if (!m.drawn || name.empty())
        return;
    Label text; // measured for its width and whether it is squeezed
    const Box box = measure(text, name, font);
    LabelRequest r;
    r.x = m.x, r.y = m.y;
    r.point_radius = half;
    r.width = box.right - box.left + 2 * box_margin;
    r.height = (triplot_ascent + triplot_descent) * font + 2 * box_margin;
    r.away_x = m.x - g.origin_x, r.away_y = m.y - g.origin_y;
    r.rank = rank;
    r.importance = std::sqrt(r.away_x * r.away_x + r.away_y * r.away_y);
    m.label = text;
    l.requests.push_back(r);
    l.markers.push_back(&m);
    l.fonts.push_back(font);
}

Marker point_at(const BiplotGeometry& g, double x, double y, double units)
{
    Marker m;
    m.drawn = std::isfinite(x) && std::isfinite(y);
    if (m.drawn)
        m.x = g.origin_x + x * units, m.y = g.origin_y - y * units;
    return m;
}

std::string name_of(const std::vector<std::string>& names, std::size_t i) { return i < names.size() ? names[i] : ""; }

} // namespace

ScoreRegion triplot_region(const TriplotData& data)
{
    // 1. The range of what is drawn on the common scale and of the arrows'
    // heads before they are multiplied, the origin with them.
    Extent across, up;
    const std::vector<double>* xs[] = {&data.site_x, &data.species_x, &data.centroid_x, &data.variable_x};
    const std::vector<double>* ys[] = {&data.site_y, &data.species_y, &data.centroid_y, &data.variable_y};
    for (int set = 0; set < 4; ++set)
        for (std::size_t i = 0; i < xs[set]->size() && i < ys[set]->size(); ++i)
            if (std::isfinite((*xs[set])[i]) && std::isfinite((*ys[set])[i]))
                across.take((*xs[set])[i]), up.take((*ys[set])[i]);
    if (!(across.hi > across.lo) && !(up.hi > up.lo))
        across = up = {-1.0, 1.0};
    // 2. Each widened by 4 % of itself on either side.
    for (Extent* e : {&across, &up}) {
        const double widen = 0.04 * (e->hi - e->lo);
        e->lo -= widen, e->hi += widen;
    }
    // 3. The narrower widened about its middle to the span of the wider.
    const double span = std::max(across.hi - across.lo, up.hi - up.lo);
    for (Extent* e : {&across, &up})
        if (e->hi - e->lo < span) {
            const double middle = (e->lo + e->hi) / 2;
            e->lo = middle - span / 2, e->hi = middle + span / 2;
        }
    return {across.lo, across.hi, up.lo, up.hi};
}

double arrow_multiplier(const std::vector<double>& x, const std::vector<double>& y, const ScoreRegion& region,
                        double fill)
{
    // The heads' least and greatest coordinate across and up.
    double reach[4] = {NAN, NAN, NAN, NAN};
    const std::vector<double>* coordinates[2] = {&x, &y};
    for (int k = 0; k < 2; ++k)
        for (const double v : *coordinates[k])
            if (std::isfinite(v)) {
                if (!(v >= reach[2 * k])) // also the first
                    reach[2 * k] = v;
                if (!(v <= reach[2 * k + 1]))
                    reach[2 * k + 1] = v;
            }
    const double edges[4] = {region.left, region.right, region.bottom, region.top};
    double least = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double q = edges[k] / reach[k];
        if (std::isfinite(q) && q > 0 && (least == 0.0 || q < least))
            least = q;
    }
    return fill * least;
}

BiplotGeometry lay_out_triplot(const TriplotData& data)
{
    BiplotGeometry g;
    g.species_as_points = true;
    // 1. One scale for all, the region filling the frame.
    const ScoreRegion region = triplot_region(data);
    const double units = frame_size / (region.right - region.left);
    g.origin_x = frame_left - region.left * units;
    g.origin_y = frame_top + region.top * units;
    g.arrows.units_per_score = units;
    g.arrows.across = round_ticks(region.left, region.right);
    g.arrows.up = round_ticks(region.bottom, region.top);
    g.sites = g.arrows;
    g.sides[0] = ticks_on(Side::bottom, g, g.arrows);
    g.sides[1] = ticks_on(Side::left, g, g.arrows);
    g.sides[2].side = Side::top;
    g.sides[3].side = Side::right;

    // 2. The points, and the arrows at their multiplier.
    for (std::size_t i = 0; i < data.site_x.size() && i < data.site_y.size(); ++i)
        g.site_points.push_back(point_at(g, data.site_x[i], data.site_y[i], units));
    for (std::size_t i = 0; i < data.species_x.size() && i < data.species_y.size(); ++i)
        g.species.push_back(point_at(g, data.species_x[i], data.species_y[i], units));
    for (std::size_t i = 0; i < data.centroid_x.size() && i < data.centroid_y.size(); ++i)
        g.centroids.push_back(point_at(g, data.centroid_x[i], data.centroid_y[i], units));
    g.arrow_multiplier = arrow_multiplier(data.variable_x, data.variable_y, region);
    g.units_per_biplot_score = g.arrow_multiplier * units;
    for (std::size_t i = 0; i < data.variable_x.size() && i < data.variable_y.size(); ++i) {
        Marker a = point_at(g, data.variable_x[i], data.variable_y[i], g.units_per_biplot_score);
        if (a.drawn)
            put_head(a, g.origin_x, g.origin_y);
        g.variables.push_back(a);
    }

    // 3. Every marker an obstacle to every label; the variables' labels
    // first, then the others farthest from the origin first.
    Labelling l;
    for (const Marker& s : g.site_points)
        if (s.drawn)
            l.obstacles.push_back(around(s.x, s.y, site_half));
    for (const Marker& s : g.species)
        if (s.drawn)
            l.obstacles.push_back(around(s.x, s.y, species_half));
    for (const Marker& c : g.centroids)
        if (c.drawn)
            l.obstacles.push_back(around(c.x, c.y, centroid_half));
    for (const Marker& a : g.variables)
        if (a.headed) {
            Rect head{a.head[0].x, a.head[0].x, a.head[0].y, a.head[0].y};
            for (const Point& p : a.head)
                head = {std::min(head.left, p.x), std::max(head.right, p.x), std::min(head.top, p.y),
                        std::max(head.bottom, p.y)};
            l.obstacles.push_back({head.left - box_margin, head.right + box_margin, head.top - box_margin,
                                   head.bottom + box_margin});
        }
    std::size_t obstacle = 0;
    // An arrow's label keeps clear of its head as a point's of its marker.
    constexpr double tip_half = 2.0;
    auto ask_all = [&](std::vector<Marker>& markers, const std::vector<std::string>& names, double font, double half,
                       bool arrows) {
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const std::size_t before = l.requests.size();
            ask(l, markers[i], name_of(names, i), font, half, arrows ? 0 : 1, g);
            const bool has_obstacle = arrows ? markers[i].headed : markers[i].drawn;
            if (l.requests.size() > before && has_obstacle)
                l.requests.back().own_obstacle = obstacle;
            if (has_obstacle)
                ++obstacle;
        }
    };
    ask_all(g.site_points, data.site_names, site_font, site_half, false);
    ask_all(g.species, data.species_names, label_font, species_half, false);
    ask_all(g.centroids, data.centroid_names, site_font, centroid_half, false);
    ask_all(g.variables, data.variable_names, label_font, tip_half, true);
    const Rect area{frame_left + label_inset, frame_right - label_inset, frame_top + label_inset,
                    frame_bottom - label_inset};
    std::vector<Segment> shafts;
    for (const Marker& a : g.variables)
        if (a.headed)
            shafts.push_back({g.origin_x, g.origin_y, a.x, a.y});
    const std::vector<LabelPlace> places = place_labels(l.requests, l.obstacles, shafts, area);

    // 4. Each label centred in its box, on the baseline the box was made for.
    for (std::size_t k = 0; k < places.size(); ++k) {
        Marker& m = *l.markers[k];
        const LabelPlace& place = places[k];
        if (!place.placed) {
            ++g.labels_left_out;
            m.label = {};
            continue;
        }
        m.labelled = true;
        m.label.anchor = Anchor::middle;
        m.label.x = (place.box.left + place.box.right) / 2;
        m.label.y = place.box.top + box_margin + triplot_ascent * l.fonts[k];
        if (place.leader) {
            m.leader = true;
            m.leader_from = {place.from_x, place.from_y};
            m.leader_to = {place.to_x, place.to_y};
        }
    }

    // 5. Titles, the arrows' legend and the note of what was left out.
    g.title = {picture_size / 2, 26.0, Anchor::middle, data.title, 0.0};
    if (estimated_width(data.title, title_font) > picture_size - 40)
        g.title.squeeze_to = picture_size - 40;
    g.x_title = {frame_left + frame_size / 2, frame_bottom + 42, Anchor::middle, data.x_title, 0.0};
    g.y_title = {frame_left - 58, frame_top + frame_size / 2, Anchor::middle, data.y_title, 0.0};
    for (Label* axis : {&g.x_title, &g.y_title})
        if (estimated_width(axis->text, axis_title_font) > frame_size)
            axis->squeeze_to = frame_size;
    if (!g.variables.empty() && g.arrow_multiplier > 0) {
        g.legend = {picture_size / 2, frame_bottom + 58, Anchor::middle,
                    "Arrows: biplot scores \xC3\x97 " + fixed_decimals(g.arrow_multiplier, 3) + " (to fill " +
                        fixed_decimals(100 * variable_fill, 0) + " % of the frame, as vegan scales them)",
                    0.0};
        if (estimated_width(g.legend.text, legend_font) > picture_size - 20)
            g.legend.squeeze_to = picture_size - 20;
    }
    if (g.labels_left_out > 0)
        g.note = {picture_size / 2, frame_bottom + 72, Anchor::middle,
                  std::to_string(g.labels_left_out) +
                      (g.labels_left_out == 1 ? " label left out where it would overlap"
                                              : " labels left out where they would overlap"),
                  0.0};
    return g;
}

} // namespace species_scores
