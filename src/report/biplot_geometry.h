// The geometry of the biplot: where the frame, the arrows, the sites, the
// ticks and the labels go, in the picture's own units. The drawing of it
// as SVG text is a separate step, so that all of this is tested as numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace species_scores {

// What is drawn, in score units: the species scores and the fitted site
// scores on the two chosen axes, with their names.
struct BiplotData {
    std::vector<double> species_x, species_y;
    std::vector<std::string> species_names; // one per species
    std::vector<double> site_x, site_y;
    std::vector<std::string> site_names; // empty when the tables name no sites
    std::string x_title, y_title;        // the axis titles
    std::string title;
    // An RDA's explanatory variables: the numeric ones as arrows of their
    // biplot scores, factor levels as centroids on the sites' scale.
    std::vector<double> variable_x, variable_y;
    std::vector<std::string> variable_names;
    std::vector<double> centroid_x, centroid_y;
    std::vector<std::string> centroid_names;
};

// The picture: a square of side `picture_size` units, shown 16 cm wide.
inline constexpr double picture_size = 600.0;
inline constexpr double frame_left = 80.0;
inline constexpr double frame_top = 70.0;
inline constexpr double frame_size = 450.0;
inline constexpr double frame_right = frame_left + frame_size;
inline constexpr double frame_bottom = frame_top + frame_size;
inline constexpr double title_font = 13.0;
inline constexpr double axis_title_font = 12.0;
inline constexpr double tick_font = 10.0;
inline constexpr double label_font = 11.0; // species
inline constexpr double site_font = 9.0;
inline constexpr std::size_t most_labelled = 40;
// What a label keeps clear of the frame's inner edge.
inline constexpr double label_inset = 2.0;
// Ticks point out of the frame; their labels sit beyond them.
inline constexpr double tick_length = 5.0;
// An arrowhead's length along the arrow (shorter on a shorter arrow) and
// its half width for each unit of that length.
inline constexpr double head_length = 8.0;
inline constexpr double head_half_width = 0.4;
// The variables' arrows reach this share of the room between the origin
// and the frame, as R's vegan draws its biplot arrows.
inline constexpr double variable_fill = 0.75;
inline constexpr double legend_font = 10.0;

// Values of round ticks, 1, 2 or 5 times a power of ten apart, from the
// first at or above lo to the last at or below hi (zero, when in range, is
// exactly 0); `decimals` is the digits after the point that show them.
struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};
Ticks round_ticks(double lo, double hi);

// One scale of the frame: score value v lies at origin + v * units_per_score
// across and at origin - v * units_per_score up. The same factor both ways
// keeps one unit of score equally long across and up.
struct Scale {
    double units_per_score = 1.0;
    Ticks across, up; // within the scores at the frame's edges
};

enum class Anchor { start, middle, end };

struct Label {
    double x = 0.0, y = 0.0; // the anchor point, on the text's baseline
    Anchor anchor = Anchor::start;
    std::string text;
    double squeeze_to = 0.0; // a width the text is fitted to, 0 if none
};

struct Point {
    double x = 0.0, y = 0.0;
};

// A species' arrowhead or a site's point, in picture units.
struct Marker {
    double x = 0.0, y = 0.0; // the arrow's tip, or the site
    bool drawn = false;      // false for a score that is not a number
    bool labelled = false;
    Label label;
    // An arrow's head: the tip, then the two corners of its base. An
    // arrow of no length, and a site, have none.
    bool headed = false;
    Point head[3];
    // A label set apart from its point, joined to it by a line from the
    // point's edge to the label's box.
    bool leader = false;
    Point leader_from, leader_to;
};

enum class Side { bottom, left, top, right };

// A tick mark from the frame outwards, and its label.
struct Tick {
    Point from, to;
    Label label;
};

struct TickedSide {
    Side side = Side::bottom;
    std::vector<Tick> ticks;
};

struct BiplotGeometry {
    double origin_x = 0.0, origin_y = 0.0;
    Scale arrows; // bottom and left axes
    Scale sites;  // top and right axes
    std::vector<Marker> species;
    std::vector<Marker> site_points;
    std::vector<Marker> variables;
    std::vector<Marker> centroids;
    // Picture units for a biplot score of 1 (0 without variables), and
    // the legend that says so on the arrows' axes.
    double units_per_biplot_score = 0.0;
    Label legend;
    // Bottom and left for the arrows' scale, top and right for the sites'.
    TickedSide sides[4];
    Label title, x_title, y_title;
    // The triplot's own: species drawn as points rather than arrows, the
    // factor its arrows' biplot scores are multiplied by, and the labels
    // left out where they would overlap, with the note under the plot
    // that counts them.
    bool species_as_points = false;
    double arrow_multiplier = 0.0;
    std::size_t labels_left_out = 0;
    Label note;
};

// A number with a fixed count of decimals, never "-0": tick labels, and
// the picture's coordinates.
std::string fixed_decimals(double value, int decimals);

// A generous estimate of a text's width in picture units, so that a label
// kept inside the picture by it stays inside whatever sans-serif font draws it.
double estimated_width(const std::string& text, double font_size);

// Lays out the picture: the two sets of scores brought to one reach, in
// as large a square as leaves room inside the frame for every label
// beyond its arrowhead or point.
BiplotGeometry lay_out_biplot(const BiplotData& data);

// What a triplot draws: the sites, the species, the explanatory variables'
// biplot scores and the factor levels' centroids, all already in one of
// vegan's scalings, on the two chosen axes, with their names.
struct TriplotData {
    std::vector<double> site_x, site_y;
    std::vector<std::string> site_names; // empty when the sites are not named
    std::vector<double> species_x, species_y;
    std::vector<std::string> species_names;
    // The biplot scores drawn as arrows: those of the numeric variables
    // (and an ordered factor's contrasts), not a factor's columns, whose
    // levels are shown by their centroids, as vegan's plot() leaves them.
    std::vector<double> variable_x, variable_y;
    std::vector<std::string> variable_names;
    std::vector<double> centroid_x, centroid_y;
    std::vector<std::string> centroid_names;
    std::string x_title, y_title; // the axis titles, as the scores name their axes
    std::string title;
};

// The plot region in score units.
struct ScoreRegion {
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
};

// The region a triplot shows, as vegan's plot() of an ordination makes
// it on a square plot: the range of the sites, species, centroids and the
// arrows' heads before they are multiplied (and the origin) widened by 4 % of itself on either side, as R widens an
// axis, the narrower of the two then widened about its middle to the span
// of the wider.
ScoreRegion triplot_region(const TriplotData& data);

// The factor that makes arrows from the origin fill the share `fill` of
// the region, as vegan's ordiArrowMul(): for each edge of the region, its
// distance from the origin over the arrows' farthest reach towards it
// (the least or greatest of the heads' coordinates, values that are not
// numbers left out); of those quotients that are finite and above zero,
// the smallest, times `fill`. 0 when there is none.
double arrow_multiplier(const std::vector<double>& x, const std::vector<double>& y, const ScoreRegion& region,
                        double fill = variable_fill);

// Lays out the triplot: one scale for the sites, species and centroids,
// the arrows multiplied by arrow_multiplier() on the region; every label
// placed clear of the others and of every point (see label_placement.h),
// those that find no place left out and counted in the note.
BiplotGeometry lay_out_triplot(const TriplotData& data);

} // namespace species_scores
