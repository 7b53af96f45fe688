// Where the labels of a crowded picture go so that none covers another or
// a point: each label, most important first, takes the first free place
// next to its point, nudged no farther than a bound; failing that, a place
// farther out joined to its point by a leader line; failing that, it is
// left out. Only sums, products, comparisons and square roots are used, so
// the places are the same on every system.
#pragma once

#include <cstddef>
#include <vector>

namespace species_scores {

// A rectangle in picture units, y downwards.
struct Rect {
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

bool intersects(const Rect& a, const Rect& b);
// Whether the segment from (x1, y1) to (x2, y2) passes through the rectangle.
bool segment_meets(double x1, double y1, double x2, double y2, const Rect& r);

// A line in picture units: a leader, or an arrow's shaft.
struct Segment {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

struct LabelRequest {
    double x = 0.0, y = 0.0;  // the point labelled
    double point_radius = 0.0; // half the side of its marker
    double width = 0.0, height = 0.0; // the label's box, margins included
    // Which way the label would rather go (need not be of unit length;
    // zero for no preference, when it goes right first).
    double away_x = 0.0, away_y = 0.0;
    int rank = 0;            // a lower rank is placed before any higher one
    double importance = 0.0; // within a rank, the larger first
    // The marker of this point among the obstacles, which its own leader
    // line may start in; none when it has no marker there.
    std::size_t own_obstacle = static_cast<std::size_t>(-1);
};

struct LabelPlace {
    bool placed = false;
    Rect box;
    bool leader = false; // a line from (from_x, from_y) at the point's
    double from_x = 0.0, from_y = 0.0, to_x = 0.0, to_y = 0.0; // edge to the box
};

// The bounds of the search, in picture units beyond the point's marker.
inline constexpr double label_clearance = 1.5; // the nearest a label comes to its own point
inline constexpr double nudge_reach = 8.0;     // the farthest it is nudged without a leader
inline constexpr double leader_reach = 60.0;   // the farthest it goes with one

// Places the labels inside `area`, clear of each other, of the obstacles
// (every point's marker), and of the leader lines drawn. A label beside
// its point keeps off the `lines` (the arrows' shafts) where it can, and
// crosses them rather than be led away. Ties in rank and importance go
// to the earlier request.
std::vector<LabelPlace> place_labels(const std::vector<LabelRequest>& requests, const std::vector<Rect>& obstacles,
                                     const std::vector<Segment>& lines, const Rect& area);

} // namespace species_scores
