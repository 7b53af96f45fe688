// The triplot: its region and arrow multiplier as vegan's plot() makes
// them, one scale for all its points, and labels that never meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "report/biplot_geometry.h"
#include "report/label_placement.h"
#include "report/svg_writer.h"

namespace {

using namespace species_scores;

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(Triplot, ArrowMultiplierAsVegan)
{
    // Each row's value is vegan 2.6-4's ordiArrowMul(cbind(x, y), fill =)
    // after plot.new(); plot.window(c(-4, 6), c(-2, 3), xaxs = "i",
    // yaxs = "i"), but for the arrows of no length, where vegan gives Inf.
    const ScoreRegion region{-4, 6, -2, 3};
    const struct {
        const char* name;
        std::vector<double> x, y;
        double fill, multiplier;
    } rows[] = {
        {"both ways",              {1, -1},    {1, -1},    0.75, 1.5},
        {"all ahead: no back edge", {1, 2},     {0.5, 1},   0.75, 2.25},
        {"down a little",          {1, 2},     {-0.5, 1},  0.75, 2.25},
        {"short ahead",            {0.1, 2},   {0.5, 1},   0.75, 2.25},
        {"all behind",             {-1, -2},   {-0.5, -1}, 0.75, 1.5},
        {"half the plot",          {1, -1},    {1, -1},    0.5,  1.0},
        {"level: up is no limit",  {3, -1},    {0, 0},     0.75, 1.5},
        {"to the left edge",       {-4, 1},    {0, 0},     0.75, 0.75},
        {"a head not a number",    {1, NAN},   {1, 0.5},   0.75, 2.25},
        {"the other's reach kept", {3, NAN},   {1, 2.5},   0.75, 0.9},
        {"its own reach kept",     {3, 1},     {NAN, 2.5}, 0.75, 0.9},
        {"no length",              {0, 0},     {0, 0},     0.75, 0.0},
        {"none",                   {},         {},         0.75, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(arrow_multiplier(row.x, row.y, region, row.fill), row.multiplier);
    }

    // dune ~ A1 + Moisture + Management in scaling 2: the arrows plot()
    // draws and par("usr") after plot(mod, scaling = 2) with pty = "s",
    // then ordiArrowMul() of those arrows, printed with 17 digits.
    const std::vector<double> x{-0.536551224946603678, -0.929352685702066972, -0.074161057997158775,
                                -0.195352154284803708};
    const std::vector<double> y{-0.094469084900166089, 0.045680910494367004, -0.458324388355460188,
                                -0.067941228897466829};
    const ScoreRegion usr{-3.0976842100207795, 2.4537571621249286, -2.7759074397785959, 2.7755339323671118};
    EXPECT_NEAR(arrow_multiplier(x, y, usr), 2.4998724308420188, 1e-15);
}

TriplotData triplot_of(std::vector<double> sx, std::vector<double> sy)
{
    TriplotData d;
    d.site_x = std::move(sx), d.site_y = std::move(sy);
    for (std::size_t i = 0; i < d.site_x.size(); ++i)
        d.site_names.push_back(std::to_string(i + 1));
    return d;
}

TEST(Triplot, RegionAsVeganOnASquarePlot)
{
    const struct {
        const char* name;
        TriplotData data;
        ScoreRegion region;
    } rows[] = {
        // The wider range widened by 4 % a side, the narrower to its span.
        {"wider across", triplot_of({-1, 3}, {-1, 1}), {-1.16, 3.16, -2.16, 2.16}},
        // The origin is always inside.
        {"all ahead", triplot_of({1, 2}, {1, 3}), {-0.62, 2.62, -0.12, 3.12}},
        {"nothing", triplot_of({}, {}), {-1.08, 1.08, -1.08, 1.08}},
        {"not a number", triplot_of({-1, NAN, 3}, {-1, 50, 1}), {-1.16, 3.16, -2.16, 2.16}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScoreRegion r = triplot_region(row.data);
        EXPECT_NEAR(r.left, row.region.left, 1e-12);
        EXPECT_NEAR(r.right, row.region.right, 1e-12);
        EXPECT_NEAR(r.bottom, row.region.bottom, 1e-12);
        EXPECT_NEAR(r.top, row.region.top, 1e-12);
    }
    // The species, the centroids and the arrows' heads before they are
    // multiplied widen it too.
    for (const char* kind : {"species", "centroids", "arrows"}) {
        SCOPED_TRACE(kind);
        TriplotData d = triplot_of({-1, 1}, {-1, 1});
        auto& x = kind[0] == 's' ? d.species_x : kind[0] == 'c' ? d.centroid_x : d.variable_x;
        auto& y = kind[0] == 's' ? d.species_y : kind[0] == 'c' ? d.centroid_y : d.variable_y;
        x = {4}, y = {0};
        EXPECT_NEAR(triplot_region(d).right, 4.2, 1e-12);
    }
}

TEST(Triplot, OneScaleForAllAndArrowsAtTheirMultiplier)
{
    TriplotData d = triplot_of({1.0, -2.0, 0.5}, {0.5, -1.0, 2.0});
    d.species_x = {1.0, -0.5}, d.species_y = {0.5, 0.25}, d.species_names = {"Carex", "Juncus"};
    d.centroid_x = {1.0}, d.centroid_y = {0.5}, d.centroid_names = {"grazed"};
    d.variable_x = {0.3, -0.1}, d.variable_y = {0.2, -0.4}, d.variable_names = {"pH", "depth"};
    d.x_title = "RDA1", d.y_title = "RDA2";
    const BiplotGeometry g = lay_out_triplot(d);
    const ScoreRegion r = triplot_region(d);
    const double units = frame_size / (r.right - r.left);
    EXPECT_TRUE(g.species_as_points);
    EXPECT_EQ(g.arrows.units_per_score, units);
    EXPECT_EQ(g.sites.units_per_score, units);
    EXPECT_NEAR(g.origin_x + r.left * units, frame_left, 1e-9);
    EXPECT_NEAR(g.origin_y - r.top * units, frame_top, 1e-9);
    // A site, a species and a centroid of the same scores share a place.
    EXPECT_EQ(g.site_points[0].x, g.species[0].x);
    EXPECT_EQ(g.site_points[0].y, g.species[0].y);
    EXPECT_EQ(g.site_points[0].x, g.centroids[0].x);
    EXPECT_EQ(g.site_points[0].y, g.centroids[0].y);
    EXPECT_FALSE(g.species[0].headed);
    const double mul = arrow_multiplier(d.variable_x, d.variable_y, r);
    EXPECT_EQ(g.arrow_multiplier, mul);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(g.variables[i].x, g.origin_x + d.variable_x[i] * mul * units, 1e-9);
        EXPECT_NEAR(g.variables[i].y, g.origin_y - d.variable_y[i] * mul * units, 1e-9);
        EXPECT_TRUE(g.variables[i].headed);
    }
    EXPECT_NE(g.legend.text.find("\xC3\x97 " + fixed_decimals(mul, 3)), std::string::npos);
    // Ticks on the bottom and left only, on the one scale.
    EXPECT_FALSE(g.sides[0].ticks.empty());
    EXPECT_FALSE(g.sides[1].ticks.empty());
    EXPECT_TRUE(g.sides[2].ticks.empty());
    EXPECT_TRUE(g.sides[3].ticks.empty());
    EXPECT_EQ(g.x_title.text, "RDA1");
    EXPECT_EQ(g.y_title.text, "RDA2");
    // Room for all: every label shown, none led away, no note.
    EXPECT_EQ(g.labels_left_out, 0u);
    EXPECT_TRUE(g.note.text.empty());
    for (const auto* set : {&g.site_points, &g.species, &g.centroids, &g.variables})
        for (const Marker& m : *set) {
            EXPECT_TRUE(m.labelled);
            EXPECT_FALSE(m.leader);
        }
    const std::string svg = biplot_svg(g);
    EXPECT_EQ(count_of(svg, "class=\"species-point\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"head\""), 0u);
    EXPECT_EQ(count_of(svg, "class=\"variable-head\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"note\""), 0u);
}

// The box a drawn label was placed in, as the layout measured it.
Rect box_of(const Marker& m, double font)
{
    double width = estimated_width(m.label.text, font);
    if (m.label.squeeze_to > 0)
        width = m.label.squeeze_to;
    return {m.label.x - width / 2, m.label.x + width / 2, m.label.y - 0.95 * font, m.label.y + 0.26 * font};
}

// Many named sites packed about the origin, from a fixed sequence.
TriplotData crowd(std::size_t n)
{
    TriplotData d;
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    for (std::size_t i = 0; i < n; ++i) {
        d.site_x.push_back(next() * (i % 3 == 0 ? 4 : 1));
        d.site_y.push_back(next() * (i % 3 == 0 ? 4 : 1));
        d.site_names.push_back("site " + std::to_string(i + 1));
    }
    for (std::size_t j = 0; j < n / 4; ++j) {
        d.species_x.push_back(next()), d.species_y.push_back(next());
        d.species_names.push_back("Species" + std::to_string(j + 1));
    }
    d.variable_x = {1.5, -0.4}, d.variable_y = {0.3, 1.2}, d.variable_names = {"moisture", "depth"};
    return d;
}

TEST(Triplot, CrowdedLabelsNeverMeetAndTheNoteCountsThoseLeftOut)
{
    for (const std::size_t n : {12u, 60u, 200u}) {
        SCOPED_TRACE(n);
        const TriplotData d = crowd(n);
        const BiplotGeometry g = lay_out_triplot(d);
        std::vector<Rect> labels, points;
        std::size_t shown = 0;
        auto take = [&](const std::vector<Marker>& set, double font, double half) {
            for (const Marker& m : set) {
                points.push_back({m.x - half, m.x + half, m.y - half, m.y + half});
                if (m.labelled)
                    labels.push_back(box_of(m, font)), ++shown;
            }
        };
        take(g.site_points, site_font, 2.5);
        take(g.species, label_font, 3.0);
        for (const Marker& a : g.variables)
            if (a.labelled)
                labels.push_back(box_of(a, label_font)), ++shown;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].left, frame_left + label_inset);
            EXPECT_LE(labels[i].right, frame_right - label_inset);
            EXPECT_GE(labels[i].top, frame_top + label_inset);
            EXPECT_LE(labels[i].bottom, frame_bottom - label_inset);
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(intersects(labels[i], labels[j])) << i << " and " << j;
            for (const Rect& p : points)
                EXPECT_FALSE(intersects(labels[i], p)) << i;
        }
        const std::size_t named = d.site_x.size() + d.species_x.size() + d.variable_x.size();
        EXPECT_EQ(shown + g.labels_left_out, named);
        if (n > 12) {
            EXPECT_GT(g.labels_left_out, 1u); // the crowd does not all fit
            EXPECT_EQ(g.note.text, std::to_string(g.labels_left_out) + " labels left out where they would overlap");
            EXPECT_NE(biplot_svg(g).find("class=\"note\""), std::string::npos);
        }
        // The same layout, to the byte, every time.
        EXPECT_EQ(biplot_svg(lay_out_triplot(d)), biplot_svg(g));
    }
}

LabelRequest request_at(double x, double y, double importance, int rank = 1)
{
    LabelRequest r;
    r.x = x, r.y = y;
    r.point_radius = 2;
    r.width = 20, r.height = 10;
    r.importance = importance, r.rank = rank;
    return r;
}

TEST(LabelPlacement, BesideThenLedOutThenLeftOutLeastImportantFirst)
{
    const Rect wide{0, 200, 0, 200};
    // Free all round: right of the point by the clearance, level with it.
    {
        const auto places = place_labels({request_at(100, 100, 1)}, {}, {}, wide);
        ASSERT_TRUE(places[0].placed);
        EXPECT_FALSE(places[0].leader);
        EXPECT_DOUBLE_EQ(places[0].box.left, 100 + 2 + label_clearance);
        EXPECT_DOUBLE_EQ(places[0].box.top, 95);
    }
    // The way it would rather go comes first: up.
    {
        LabelRequest r = request_at(100, 100, 1);
        r.away_x = 0, r.away_y = -3;
        const auto places = place_labels({r}, {}, {}, wide);
        EXPECT_DOUBLE_EQ(places[0].box.bottom, 100 - 2 - label_clearance);
        EXPECT_DOUBLE_EQ(places[0].box.left, 90);
    }
    // Walled in beyond the nudges' reach: led out, the line from the
    // point's edge to the box's.
    {
        // A room too small for the label, a slit in its right wall.
        std::vector<Rect> wall{{60, 90, 60, 140},   {110, 140, 60, 98}, {110, 140, 102, 140},
                               {60, 140, 60, 92},   {60, 140, 108, 140},
                               {97, 103, 97, 103}}; // its own marker
        LabelRequest r = request_at(100, 100, 1);
        r.own_obstacle = wall.size() - 1;
        const auto places = place_labels({r}, wall, {}, wide);
        ASSERT_TRUE(places[0].placed);
        EXPECT_TRUE(places[0].leader);
        EXPECT_GT(places[0].box.left, 140);
        for (const Rect& w : wall)
            EXPECT_FALSE(intersects(places[0].box, w));
        EXPECT_NEAR(std::hypot(places[0].from_x - 100, places[0].from_y - 100), 2.5, 1e-12);
        const Rect& b = places[0].box;
        EXPECT_TRUE(places[0].to_x >= b.left - 1e-9 && places[0].to_x <= b.right + 1e-9 &&
                    places[0].to_y >= b.top - 1e-9 && places[0].to_y <= b.bottom + 1e-9);
        // With no way out at all, it is left out.
        const auto none = place_labels({r}, wall, {}, Rect{60, 140, 60, 140});
        EXPECT_FALSE(none[0].placed);
    }
    // Room for one label only: the more important keeps it, whatever the
    // order asked; a lower rank goes before any importance.
    {
        const Rect room{100 + 2 + label_clearance, 100 + 2 + label_clearance + 20, 95, 105};
        const struct {
            const char* name;
            std::vector<LabelRequest> requests;
            std::size_t kept;
        } rows[] = {
            {"farther first", {request_at(100, 100, 5), request_at(100, 100, 1)}, 0},
            {"farther second", {request_at(100, 100, 1), request_at(100, 100, 5)}, 1},
            {"a tie to the first", {request_at(100, 100, 2), request_at(100, 100, 2)}, 0},
            {"rank before reach", {request_at(100, 100, 5), request_at(100, 100, 1, 0)}, 1},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const auto places = place_labels(row.requests, {}, {}, room);
            EXPECT_EQ(places[row.kept].placed, true);
            EXPECT_EQ(places[1 - row.kept].placed, false);
        }
    }
    // An arrow across the first place: the label moves off it while it
    // can, and crosses it when it cannot.
    {
        const std::vector<Segment> shaft{{110, 80, 110, 120}};
        const auto off = place_labels({request_at(100, 100, 1)}, {}, shaft, wide);
        EXPECT_FALSE(segment_meets(110, 80, 110, 120, off[0].box));
        EXPECT_FALSE(off[0].leader);
        const auto across = place_labels({request_at(100, 100, 1)}, {}, shaft, Rect{100, 130, 95, 105});
        ASSERT_TRUE(across[0].placed);
        EXPECT_TRUE(segment_meets(110, 80, 110, 120, across[0].box));
    }
}

TEST(LabelPlacement, SegmentsAndBoxes)
{
    const Rect r{0, 10, 0, 10};
    const struct {
        const char* name;
        double x1, y1, x2, y2;
        bool meets;
    } rows[] = {
        {"through", -5, 5, 15, 5, true},
        {"inside", 2, 2, 3, 3, true},
        {"short of it", -5, 5, -1, 5, false},
        {"past a corner", -1, 0.5, 0.5, -1, false},
        {"along an edge", -5, 0, 15, 0, false},
        {"upright through", 5, -5, 5, 15, true},
        {"diagonal through", -1, -1, 11, 11, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(segment_meets(row.x1, row.y1, row.x2, row.y2, r), row.meets);
        EXPECT_EQ(segment_meets(row.x2, row.y2, row.x1, row.y1, r), row.meets);
    }
    EXPECT_TRUE(intersects(r, Rect{9, 12, 9, 12}));
    EXPECT_FALSE(intersects(r, Rect{10, 12, 0, 10})); // touching is not meeting
}

} // namespace
