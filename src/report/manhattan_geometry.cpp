#include "report/manhattan_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace species_scores {

namespace {

constexpr double frame_width = manhattan_right - manhattan_left;
// The loci keep this clear of the frame's sides, so that no point is cut by it.
constexpr double side_room = 4.0;
constexpr double loci_width = frame_width - 2 * side_room;
constexpr double frame_height = manhattan_bottom - manhattan_top;

// A value as the shortest text that reads back as it.
std::string shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A count with its thousands apart: 1,000,000.
std::string grouped(std::int64_t count)
{
    std::string digits = std::to_string(count), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

Label squeezed(Label label, double font, double room)
{
    if (estimated_width(label.text, font) > room)
        label.squeeze_to = room;
    return label;
}

// Where the chromosomes lie across: each takes a share of the frame's
// width for the values its loci span, one more than greatest less least,
// so that a chromosome of one locus is as wide as a locus, with a gap
// between neighbours that shrinks when there are many.
struct Across {
    std::vector<double> least, greatest; // a chromosome's values
    std::vector<double> left, right;
    double units = 0.0; // picture units a unit of position
    double x(std::int32_t chromosome, std::int64_t value) const
    {
        const auto c = static_cast<std::size_t>(chromosome);
        return left[c] + (static_cast<double>(value) - least[c] + 0.5) * units;
    }
};

Across across_of(const GenomePlaces& places)
{
    const std::size_t count = places.chromosomes().size();
    Across a;
    std::vector<std::int64_t> lo(count, std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> hi(count, std::numeric_limits<std::int64_t>::min());
    const auto& runs = places.runs();
    const auto& values = places.values();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto c = static_cast<std::size_t>(runs[r].chromosome);
        const std::int64_t end = r + 1 < runs.size() ? runs[r + 1].first : places.size();
        for (std::int64_t l = runs[r].first; l < end; ++l) {
            lo[c] = std::min(lo[c], values[static_cast<std::size_t>(l)]);
            hi[c] = std::max(hi[c], values[static_cast<std::size_t>(l)]);
        }
    }
    // In doubles: positions far apart overflow no integer.
    std::vector<double> extent(count);
    double total = 0.0;
    for (std::size_t c = 0; c < count; ++c) {
        extent[c] = static_cast<double>(hi[c]) - static_cast<double>(lo[c]) + 1.0;
        total = total + extent[c];
        a.least.push_back(static_cast<double>(lo[c]));
        a.greatest.push_back(static_cast<double>(hi[c]));
    }
    const double gap =
        count > 1 ? std::min(manhattan_gap, 0.25 * loci_width / static_cast<double>(count - 1)) : 0.0;
    a.units = count > 0 ? (loci_width - gap * static_cast<double>(count - 1)) / total : 1.0;
    double at = manhattan_left + side_room;
    for (std::size_t c = 0; c < count; ++c) {
        a.left.push_back(at);
        a.right.push_back(at + extent[c] * a.units);
        at = a.right.back() + gap;
    }
    return a;
}

Tick tick_left(double y, const std::string& text)
{
    Tick t;
    t.from = {manhattan_left, y};
    t.to = {manhattan_left - tick_length, y};
    t.label = {manhattan_left - 7.0, y + 0.35 * tick_font, Anchor::end, text, 0.0};
    return t;
}

Tick tick_below(double x, const std::string& text)
{
    Tick t;
    t.from = {x, manhattan_bottom};
    t.to = {x, manhattan_bottom + tick_length};
    t.label = {x, manhattan_bottom + 17.0, Anchor::middle, text, 0.0};
    return t;
}

// The loci drawn as points: every one when there are few enough, else
// the `most` of least p, ties to the earlier locus.
std::vector<char> chosen_points(const std::vector<double>& height, std::span<const double> p, std::int64_t most)
{
    std::vector<char> chosen(height.size(), 0);
    std::vector<std::int64_t> drawn;
    for (std::size_t l = 0; l < height.size(); ++l)
        if (std::isfinite(height[l]))
            drawn.push_back(static_cast<std::int64_t>(l));
    if (static_cast<std::int64_t>(drawn.size()) > most) {
        const auto before = [&](std::int64_t a, std::int64_t b) {
            const double pa = p[static_cast<std::size_t>(a)], pb = p[static_cast<std::size_t>(b)];
            return pa < pb || (pa == pb && a < b);
        };
        std::nth_element(drawn.begin(), drawn.begin() + most, drawn.end(), before);
        drawn.resize(static_cast<std::size_t>(most));
    }
    for (const std::int64_t l : drawn)
        chosen[static_cast<std::size_t>(l)] = 1;
    return chosen;
}

} // namespace

void GenomePlaces::add(std::string_view chromosome, std::int64_t position, std::int64_t number)
{
    const std::int32_t current = runs_.empty() ? -1 : runs_.back().chromosome;
    if (current < 0 || chromosomes_[static_cast<std::size_t>(current)] != chromosome) {
        const auto [at, added] =
            index_.try_emplace(std::string(chromosome), static_cast<std::int32_t>(chromosomes_.size()));
        if (added)
            chromosomes_.emplace_back(chromosome);
        runs_.push_back({at->second, size()});
    }
    values_.push_back(chromosome.empty() ? number : position);
}

double minus_log10_p(double p)
{
    if (!(p >= 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    if (p >= 1.0)
        return 0.0;
    return -std::log10(p > 0.0 ? p : std::numeric_limits<double>::denorm_min());
}

ManhattanGeometry lay_out_manhattan(const ManhattanData& data, std::int64_t most_points)
{
    ManhattanGeometry g;
    const GenomePlaces& places = *data.places;
    const auto count = static_cast<std::size_t>(places.size());

    // 1. Each locus's height, and the line: the largest p whose q is
    // below the FDR. q rises with p, so the loci at or above it are the
    // outliers.
    std::vector<double> height(count);
    double highest = 0.0;
    std::optional<double> line_p;
    for (std::size_t l = 0; l < count; ++l) {
        height[l] = minus_log10_p(data.p[l]);
        if (std::isfinite(height[l])) {
            ++g.loci;
            highest = std::max(highest, height[l]);
            if (data.q[l] < data.fdr && (!line_p || data.p[l] > *line_p))
                line_p = data.p[l];
        }
    }
    const double line = line_p ? minus_log10_p(*line_p) : 0.0;
    // 2. Up: from 0 to a twentieth above the highest point or the line.
    double top = 1.05 * std::max(highest, line);
    if (!(top > 0.0))
        top = 1.0;
    g.units_per_log = frame_height / top;
    const auto y_of = [&](double v) { return manhattan_bottom - v * g.units_per_log; };
    const Ticks up = round_ticks(0.0, top);
    for (const double v : up.values)
        g.y_ticks.push_back(tick_left(y_of(v), fixed_decimals(v, up.decimals)));
    if (line_p) {
        g.fdr_y = y_of(line);
        // Above the line, or below it where it runs close to the top.
        const double y = *g.fdr_y - manhattan_top < 14.0 ? *g.fdr_y + 12.0 : *g.fdr_y - 4.0;
        g.fdr_label = {manhattan_right - 3.0, y, Anchor::end, "q < " + shortest(data.fdr), 0.0};
    }

    // 3. Across: the chromosomes side by side.
    const Across across = across_of(places);
    g.chromosome_left = across.left;
    g.chromosome_right = across.right;

    // 4. The points, and the cells of the loci that are not points.
    const std::vector<char> chosen = chosen_points(height, data.p, most_points);
    constexpr auto columns = static_cast<std::size_t>(frame_width / manhattan_cell);
    constexpr auto rows = static_cast<std::size_t>(frame_height / manhattan_cell);
    std::vector<char> occupied(2 * columns * rows, 0);
    const auto& runs = places.runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::int32_t c = runs[r].chromosome;
        const int colour = c % 2;
        const auto end = static_cast<std::size_t>(r + 1 < runs.size() ? runs[r + 1].first : places.size());
        for (auto l = static_cast<std::size_t>(runs[r].first); l < end; ++l) {
            if (!std::isfinite(height[l]))
                continue;
            const double x = across.x(c, places.values()[l]), y = y_of(height[l]);
            if (chosen[l] != 0) {
                g.points.push_back({x, y, colour});
                continue;
            }
            ++g.binned;
            const double column = std::floor((x - manhattan_left) / manhattan_cell);
            const double row = std::floor((manhattan_bottom - y) / manhattan_cell);
            const auto i = static_cast<std::size_t>(std::clamp(column, 0.0, static_cast<double>(columns - 1)));
            const auto j = static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(rows - 1)));
            occupied[(static_cast<std::size_t>(colour) * columns + i) * rows + j] = 1;
        }
    }
    // Each column's occupied cells, bottom up, in runs of neighbours.
    for (int colour = 0; colour < 2; ++colour)
        for (std::size_t i = 0; i < columns; ++i) {
            const char* cell = &occupied[(static_cast<std::size_t>(colour) * columns + i) * rows];
            for (std::size_t j = 0; j < rows;) {
                if (cell[j] == 0) {
                    ++j;
                    continue;
                }
                std::size_t k = j;
                while (k < rows && cell[k] != 0)
                    ++k;
                g.cells.push_back({manhattan_left + static_cast<double>(i) * manhattan_cell,
                                   manhattan_bottom - static_cast<double>(k) * manhattan_cell,
                                   manhattan_bottom - static_cast<double>(j) * manhattan_cell, colour});
                j = k;
            }
        }

    // 5. What lies along the bottom: with one chromosome, its positions
    // (or the loci's numbers); with more, the names of those whose name
    // fits under them without running into the one before.
    const std::vector<std::string>& names = places.chromosomes();
    if (names.size() == 1) {
        const double lo = across.least[0];
        const double hi = across.greatest[0];
        const Ticks along = round_ticks(lo, hi);
        for (const double v : along.values)
            if (v == std::floor(v))
                g.x_ticks.push_back(
                    tick_below(across.left[0] + (v - lo + 0.5) * across.units, fixed_decimals(v, 0)));
        if (!(hi > lo))
            g.x_ticks.push_back(tick_below(across.left[0] + 0.5 * across.units, fixed_decimals(lo, 0)));
        g.x_title.text = names[0].empty() ? "Locus (its number in the file)" : "Position on chromosome " + names[0];
    } else if (names.size() > 1) {
        double free_from = 0.0;
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::string text = names[c].empty() ? "(none)" : names[c];
            const double middle = (across.left[c] + across.right[c]) / 2;
            const double half = estimated_width(text, tick_font) / 2;
            const double room = across.right[c] - across.left[c] + manhattan_gap;
            if (2 * half > room || middle - half < free_from || middle + half > manhattan_width)
                continue;
            g.chromosome_labels.push_back({middle, manhattan_bottom + 16.0, Anchor::middle, text, 0.0});
            free_from = middle + half + 3.0;
        }
        g.x_title.text = "Chromosome";
    }

    // 6. The titles and the note of what is drawn how.
    g.title = squeezed({manhattan_width / 2, 28.0, Anchor::middle, data.title, 0.0}, title_font, manhattan_width - 40);
    g.x_title.x = (manhattan_left + manhattan_right) / 2;
    g.x_title.y = manhattan_bottom + 42.0;
    g.x_title.anchor = Anchor::middle;
    g.x_title = squeezed(g.x_title, axis_title_font, frame_width);
    // "-log10 p" with a minus sign and a subscript 10.
    g.y_title = {manhattan_left - 45.0, (manhattan_top + manhattan_bottom) / 2, Anchor::middle,
                 "\xE2\x88\x92log\xE2\x82\x81\xE2\x82\x80 p", 0.0};
    std::string note;
    if (g.loci == 0)
        note = "No locus has a p value to plot";
    else if (g.binned > 0)
        note = grouped(g.loci) + " loci: the " + grouped(static_cast<std::int64_t>(g.points.size())) +
               " of least p as points, the other " + grouped(g.binned) + " as columns of cells";
    if (g.loci > 0 && !line_p)
        note += (note.empty() ? "" : "; ") + std::string("no locus has q below ") + shortest(data.fdr) +
                ": no line is drawn";
    g.note = squeezed({manhattan_width / 2, manhattan_height - 14.0, Anchor::middle, note, 0.0}, legend_font,
                      manhattan_width - 20);
    return g;
}

} // namespace species_scores
