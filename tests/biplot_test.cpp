// The biplot: its geometry as numbers, and the SVG file the command line
// writes, accepted by an XML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/biplot_geometry.h"
#include "report/svg_writer.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;


TEST(Biplot, RoundTicks)
{
    const struct {
        double lo, hi;
        std::vector<double> values;
        int decimals;
    } rows[] = {
        {-1.62, 1.62, {-1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5}, 1},
        {0.0, 10.0, {0, 2, 4, 6, 8, 10}, 0},
        {-0.013, 0.047, {-0.01, 0.0, 0.01, 0.02, 0.03, 0.04}, 2},
        {3.0, 97.0, {20, 40, 60, 80}, 0},
        {-7.5e5, 2e5, {-6e5, -4e5, -2e5, 0, 2e5}, 0},
        {0.95, 1.05, {0.96, 0.98, 1.0, 1.02, 1.04}, 2},
        {0.0, 49.5, {0, 10, 20, 30, 40}, 0},
        {-3.3e-7, 2.1e-7, {-3e-7, -2e-7, -1e-7, 0.0, 1e-7, 2e-7}, 7},
        {1.0, 1.0, {}, 0},
        {NAN, 1.0, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.lo) + " to " + std::to_string(row.hi));
        const Ticks ticks = round_ticks(row.lo, row.hi);
        EXPECT_EQ(ticks.values, row.values); // the very doubles of the decimals
        EXPECT_EQ(ticks.decimals, row.decimals);
        for (const double v : ticks.values)
            EXPECT_FALSE(v == 0.0 && std::signbit(v));
    }
}

BiplotData data_of(std::vector<double> sx, std::vector<double> sy, std::vector<double> px, std::vector<double> py)
{
    BiplotData d;
    d.species_x = std::move(sx), d.species_y = std::move(sy);
    for (std::size_t i = 0; i < d.species_x.size(); ++i)
        d.species_names.push_back("sp" + std::to_string(i + 1));
    d.site_x = std::move(px), d.site_y = std::move(py);
    return d;
}

bool inside_frame(double x, double y)
{
    return x >= frame_left && x <= frame_right && y >= frame_top && y <= frame_bottom;
}

// Arrows and sites far apart in size each fill the frame on their own
// scale, with one unit as long across as up.
TEST(Biplot, TwoScalesFitTheFrameWithEqualAspect)
{
    const BiplotGeometry g = lay_out_biplot(data_of({0.1, -0.05, 0.02}, {0.1, 0.03, -0.08}, {100, -40, 7}, {100, 20, -90}));
    for (const Marker& a : g.species)
        EXPECT_TRUE(inside_frame(a.x, a.y)) << a.x << " " << a.y;
    for (const Marker& s : g.site_points)
        EXPECT_TRUE(inside_frame(s.x, s.y)) << s.x << " " << s.y;
    // Scores equal across and up make a diagonal, on both scales.
    EXPECT_NEAR(g.species[0].x - g.origin_x, g.origin_y - g.species[0].y, 1e-9);
    EXPECT_NEAR(g.site_points[0].x - g.origin_x, g.origin_y - g.site_points[0].y, 1e-9);
    // The longest arrow and the farthest site reach equally far.
    EXPECT_NEAR(g.species[0].x, g.site_points[0].x, 1e-9);
    EXPECT_GT(g.species[0].x - g.origin_x, 0.3 * frame_size);
    // Each scale's ticks span its own range.
    EXPECT_EQ(g.arrows.across.decimals, 2);
    EXPECT_EQ(g.sites.up.decimals, 0);
    EXPECT_EQ(g.arrows.units_per_score, 1000 * g.sites.units_per_score);
}

TEST(Biplot, LabelsBeyondTheArrowheadAwayFromTheOrigin)
{
    const struct {
        double x, y;
        Anchor anchor;
        int across, up; // the label's side of the head: -1, 0, +1 (up is upwards)
    } rows[] = {
        {1, 0, Anchor::start, 1, 0},   {-1, 0, Anchor::end, -1, 0}, {0, 1, Anchor::middle, 0, 1},
        {0, -1, Anchor::middle, 0, -1}, {0.7, 0.7, Anchor::start, 1, 1}, {-0.7, -0.7, Anchor::end, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        const BiplotGeometry g = lay_out_biplot(data_of({row.x * 0.5, 0.1}, {row.y * 0.5, 0.1}, {}, {}));
        const Marker& a = g.species[0];
        ASSERT_TRUE(a.labelled);
        EXPECT_EQ(a.label.anchor, row.anchor);
        if (row.across != 0)
            EXPECT_EQ(a.label.x > a.x, row.across > 0);
        else
            EXPECT_EQ(a.label.x, a.x);
        // The baseline: above the head for an arrow upwards, a text's
        // height below it for one downwards.
        if (row.up > 0) {
            EXPECT_LT(a.label.y, a.y);
        } else if (row.up < 0) {
            EXPECT_GT(a.label.y - label_font * 0.8, a.y);
        }
    }
}

// Labels are kept inside the frame; a name too long for any place is
// fitted to a width.
TEST(Biplot, LabelsStayInsideTheFrame)
{
    BiplotData d = data_of({1.0, -1.0, 0.0}, {0.0, 0.0, 1.0}, {}, {});
    d.species_names = {"Carex nigra", "Deschampsia cespitosa subsp. alpina", std::string(200, 'W')};
    const BiplotGeometry g = lay_out_biplot(d);
    for (const Marker& a : g.species) {
        SCOPED_TRACE(a.label.text.substr(0, 40));
        const double width = a.label.squeeze_to > 0 ? a.label.squeeze_to : estimated_width(a.label.text, label_font);
        const double left = a.label.anchor == Anchor::start    ? a.label.x
                            : a.label.anchor == Anchor::middle ? a.label.x - width / 2
                                                               : a.label.x - width;
        // The text's box (its ascent and descent) keeps the inset.
        EXPECT_GE(left, frame_left + label_inset - 1e-9);
        EXPECT_LE(left + width, frame_right - label_inset + 1e-9);
        EXPECT_GE(a.label.y - 0.8 * label_font, frame_top + label_inset - 1e-9);
        EXPECT_LE(a.label.y + 0.25 * label_font, frame_bottom - label_inset + 1e-9);
    }
    EXPECT_EQ(g.species[0].label.squeeze_to, 0.0);
    EXPECT_GT(g.species[2].label.squeeze_to, 0.0);
}

// A long name beyond an arrow that points right or left needs more room
// than the frame gives up to the scores: the label is moved back inside
// across. Each row: one long-named species pointing that way among
// short-named ones; the label's box keeps the inset on every side.
TEST(Biplot, LabelPastAnEdgeMovedBackInside)
{
    const std::string long_name = "Deschampsia cespitosa subsp. alpina";
    const struct {
        const char* side;
        double x, y;
    } rows[] = {{"right", 1.0, 0.0}, {"left", -1.0, 0.0}, {"up", 0.0, 1.0}, {"down", 0.0, -1.0},
                {"up and right", 0.8, 0.8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.side);
        BiplotData d = data_of({row.x, 0.3, -0.2}, {row.y, -0.25, 0.2}, {}, {});
        d.species_names[0] = long_name;
        const BiplotGeometry g = lay_out_biplot(d);
        const Label& label = g.species[0].label;
        ASSERT_EQ(label.text, long_name);
        const double width = label.squeeze_to > 0 ? label.squeeze_to : estimated_width(label.text, label_font);
        const double left = label.anchor == Anchor::start    ? label.x
                            : label.anchor == Anchor::middle ? label.x - width / 2
                                                             : label.x - width;
        EXPECT_GE(left, frame_left + label_inset - 1e-9);
        EXPECT_LE(left + width, frame_right - label_inset + 1e-9);
        EXPECT_GE(label.y - 0.8 * label_font, frame_top + label_inset - 1e-9);
        EXPECT_LE(label.y + 0.25 * label_font, frame_bottom - label_inset + 1e-9);
    }
}

// With more than 40 species only the 40 longest arrows are labelled;
// sites are named when the tables name them and there are at most 40.
TEST(Biplot, FortyLongestAndFortySites)
{
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i)
        x.push_back((i % 2 ? 1 : -1) * (1 + (i * 7) % 50)), y.push_back(0.5);
    x.push_back(NAN), y.push_back(1);
    BiplotData d = data_of(x, y, {}, {});
    const BiplotGeometry g = lay_out_biplot(d);
    int labelled = 0;
    for (std::size_t i = 0; i < 50; ++i) {
        const bool long_enough = 1 + (i * 7) % 50 > 10;
        EXPECT_EQ(g.species[i].labelled, long_enough) << i;
        EXPECT_TRUE(g.species[i].drawn);
        labelled += g.species[i].labelled;
    }
    EXPECT_EQ(labelled, 40);
    EXPECT_FALSE(g.species[50].drawn);
    EXPECT_FALSE(g.species[50].labelled);

    for (const std::size_t sites : {40u, 41u}) {
        BiplotData s = data_of({1}, {1}, std::vector<double>(sites, 1.0), std::vector<double>(sites, -1.0));
        for (const bool named : {true, false}) {
            s.site_names.assign(named ? sites : 0, "site");
            const BiplotGeometry h = lay_out_biplot(s);
            EXPECT_EQ(h.site_points.front().labelled, named && sites <= 40) << sites << " " << named;
        }
    }
}

// Each side's ticks: marks from the frame outwards at their values on the
// side's scale, labels beyond them showing the values.
TEST(Biplot, TicksSitOnTheirSidesAtTheirValues)
{
    const BiplotGeometry g = lay_out_biplot(data_of({0.8, -0.3}, {0.2, -0.9}, {40, -25}, {-10, 30}));
    const struct {
        Side side;
        const Scale* scale;
        bool across;
        double edge, out; // the frame edge, and the way out of the frame
    } rows[] = {
        {Side::bottom, &g.arrows, true, frame_bottom, +1},
        {Side::left, &g.arrows, false, frame_left, -1},
        {Side::top, &g.sites, true, frame_top, -1},
        {Side::right, &g.sites, false, frame_right, +1},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& row = rows[i];
        const TickedSide& ticked = g.sides[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(ticked.side, row.side);
        const Ticks& values = row.across ? row.scale->across : row.scale->up;
        ASSERT_EQ(ticked.ticks.size(), values.values.size());
        ASSERT_GE(ticked.ticks.size(), 3u);
        for (std::size_t t = 0; t < ticked.ticks.size(); ++t) {
            const Tick& tick = ticked.ticks[t];
            const double v = values.values[t];
            const double along =
                row.across ? g.origin_x + v * row.scale->units_per_score : g.origin_y - v * row.scale->units_per_score;
            const double from_edge = row.across ? tick.from.y : tick.from.x;
            const double to_edge = row.across ? tick.to.y : tick.to.x;
            EXPECT_EQ(row.across ? tick.from.x : tick.from.y, along);
            EXPECT_EQ(row.across ? tick.to.x : tick.to.y, along);
            EXPECT_EQ(from_edge, row.edge);
            EXPECT_EQ(to_edge, row.edge + row.out * tick_length);
            // The label beyond the mark, and aligned with it.
            const double label_out = row.across ? tick.label.y : tick.label.x;
            EXPECT_GT((label_out - row.edge) * row.out, tick_length);
            if (row.across)
                EXPECT_EQ(tick.label.x, along);
            else
                EXPECT_NEAR(tick.label.y, along, tick_font);
            EXPECT_EQ(tick.label.anchor, row.across               ? Anchor::middle
                                         : row.side == Side::left ? Anchor::end
                                                                  : Anchor::start);
            EXPECT_EQ(std::stod(tick.label.text), v);
        }
    }
    EXPECT_EQ(g.sides[0].ticks.front().label.text.find('.') == std::string::npos, g.arrows.across.decimals == 0);
}

// The head's tip is the arrow's tip; on an arrow shorter than a head, the
// head's base stops at the origin.
TEST(Biplot, ArrowheadsAtTheTipNeverPastTheOrigin)
{
    const BiplotGeometry g = lay_out_biplot(data_of({1.0, 0.004, 0.0}, {-0.5, 0.003, 0.0}, {}, {}));
    for (std::size_t i = 0; i < 2; ++i) {
        const Marker& a = g.species[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(a.headed);
        EXPECT_EQ(a.head[0].x, a.x);
        EXPECT_EQ(a.head[0].y, a.y);
        const double dx = a.x - g.origin_x, dy = a.y - g.origin_y;
        const double length = std::hypot(dx, dy);
        const double base_x = (a.head[1].x + a.head[2].x) / 2, base_y = (a.head[1].y + a.head[2].y) / 2;
        // How far the base lies from the origin along the arrow.
        const double base_along = ((base_x - g.origin_x) * dx + (base_y - g.origin_y) * dy) / length;
        EXPECT_NEAR(base_along, std::max(0.0, length - head_length), 1e-9);
        EXPECT_NEAR(std::hypot(a.head[1].x - a.head[2].x, a.head[1].y - a.head[2].y),
                    2 * head_half_width * std::min(head_length, length), 1e-9);
    }
    EXPECT_LT(std::hypot(g.species[1].x - g.origin_x, g.species[1].y - g.origin_y), head_length);
    EXPECT_FALSE(g.species[2].headed); // no length, no head
}

// Constant species give scores of 0 only: a picture still, with no
// not-a-number in it.
TEST(Biplot, AllScoresZeroDrawsWithoutNan)
{
    BiplotData d = data_of({0.0, 0.0}, {0.0, -0.0}, {0.0, 0.0}, {0.0, 0.0});
    d.site_names = {"s1", "s2"};
    const BiplotGeometry g = lay_out_biplot(d);
    EXPECT_TRUE(std::isfinite(g.origin_x) && std::isfinite(g.origin_y));
    EXPECT_TRUE(std::isfinite(g.arrows.units_per_score));
    for (const TickedSide& ticked : g.sides)
        EXPECT_FALSE(ticked.ticks.empty());
    const std::string svg = biplot_svg(g);
    for (const char* absent : {"nan", "inf"})
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
}

// An RDA's variables: arrows scaled together so that the farthest reaches
// the fill share of the room on its side, as vegan draws them; centroids
// on the sites' scale; a legend that gives the factor on the arrows' axes.
TEST(Biplot, VariablesFillTheirShareOfTheFrame)
{
    BiplotData d = data_of({0.5, -0.2}, {0.1, 0.4}, {2, -1, 0.5}, {1, -2, 0.3});
    d.variable_x = {0.9, -0.3};
    d.variable_y = {0.2, -0.6};
    d.variable_names = {"pH", "depth"};
    d.centroid_x = {1.5};
    d.centroid_y = {-0.5};
    d.centroid_names = {"use:hay"};
    const BiplotGeometry g = lay_out_biplot(d);
    ASSERT_EQ(g.variables.size(), 2u);
    const double room_right = frame_right - g.origin_x, room_down = frame_bottom - g.origin_y;
    const double expected = variable_fill * std::min({room_right / 0.9, (g.origin_x - frame_left) / 0.3,
                                                      (g.origin_y - frame_top) / 0.2, room_down / 0.6});
    EXPECT_DOUBLE_EQ(g.units_per_biplot_score, expected);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(g.variables[i].x, g.origin_x + d.variable_x[i] * expected);
        EXPECT_DOUBLE_EQ(g.variables[i].y, g.origin_y - d.variable_y[i] * expected);
        EXPECT_TRUE(g.variables[i].headed);
        EXPECT_EQ(g.variables[i].label.text, d.variable_names[i]);
    }
    // The farthest reaches exactly the fill share on its side.
    const double share =
        std::max({(g.variables[0].x - g.origin_x) / room_right, (g.variables[1].y - g.origin_y) / room_down});
    EXPECT_NEAR(share, variable_fill, 1e-12);
    ASSERT_EQ(g.centroids.size(), 1u);
    EXPECT_DOUBLE_EQ(g.centroids[0].x, g.origin_x + 1.5 * g.sites.units_per_score);
    EXPECT_FALSE(g.centroids[0].headed);
    EXPECT_NE(g.legend.text.find(fixed_decimals(expected / g.arrows.units_per_score, 3)), std::string::npos)
        << g.legend.text;
    // Without variables, no legend.
    EXPECT_TRUE(lay_out_biplot(data_of({0.5, -0.2}, {0.1, 0.4}, {}, {})).legend.text.empty());
}

TEST(Biplot, XmlEscapes)
{
    EXPECT_EQ(xml_escaped("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
    EXPECT_EQ(xml_escaped("relev\xC3\xA9s\x01\tx"), "relev\xC3\xA9s?\tx");
}

// The command line's plot: well formed for any names, standalone, and the
// same bytes for the same inputs.
TEST(Biplot, CommandLineWritesAWellFormedStandaloneFile)
{
    ScratchDir dir;
    dir.write("spe.csv", "site,<&>\"'x,Carex \xC3\xA9t\xC3\xA9,sp3\nA&B,1,0,3\n\"<s2>\",4,2,1\ns3,0,5,2\ns4,2,2,7\n");
    dir.write("fit.csv", "site,\"RDA <1>\",RDA2,RDA3\nA&B,1.2,-0.4,0.1\n\"<s2>\",-0.7,0.9,0.2\ns3,0.3,0.5,-0.6\n"
                         "s4,-1.1,-0.8,0.3\n");
    for (const char* name : {"a.svg", "b.svg"}) {
        const RunResult run = run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "canoco4", "-o",
                                            std::string(name) + ".csv", "--plot", name, "--axes", "3,1"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const RunResult lint = run_program({"xmllint", "--noout", (dir.path() / name).string()}, {});
        EXPECT_EQ(lint.exit_code, 0) << lint.err;
        EXPECT_EQ(lint.err, "");
    }
    const std::string svg = dir.read("a.svg");
    EXPECT_EQ(svg, dir.read("b.svg"));
    EXPECT_NE(svg.find("viewBox=\"0 0 600 600\""), std::string::npos);
    EXPECT_NE(svg.find("width=\"16cm\" height=\"16cm\""), std::string::npos);
    EXPECT_NE(svg.find(">&lt;&amp;&gt;&quot;&apos;x</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Carex \xC3\xA9t\xC3\xA9</text>"), std::string::npos);
    EXPECT_NE(svg.find(">&lt;s2&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find(">RDA3</text>"), std::string::npos);       // across: the first of --axes
    EXPECT_NE(svg.find(">RDA &lt;1&gt;</text>"), std::string::npos); // up
    EXPECT_NE(svg.find("<title>Biplot of spe.csv and fit.csv (Canoco 4, no post-transformation)</title>"),
              std::string::npos);
    for (const char* absent : {"<script", "href", "http://www.w3.org/1999/xlink", "@import", "url("})
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
}

} // namespace
