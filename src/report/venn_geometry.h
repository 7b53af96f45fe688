// The Venn diagram of a partition of variation, as vegan's plot(varpart)
// draws it: two or three circles, or four ellipses, each group's name
// beside its shape and each region's adjusted R squared inside it, the
// residual below. Shapes keep their place whatever the fractions (the
// diagram is a map of the regions, not of their sizes).
#pragma once

#include <string>
#include <vector>

#include "report/analysis_summary.h"

namespace species_scores {

struct VennShape {
    double cx = 0.0, cy = 0.0, rx = 0.0, ry = 0.0; // in the picture's pixels
    double angle = 0.0; // degrees, clockwise on the screen
};

struct VennText {
    std::string text;
    double x = 0.0, y = 0.0; // the middle of its baseline
    std::string kind; // "group", "fraction" or "residual"
};

struct VennLayout {
    double width = 0.0, height = 0.0;
    std::vector<VennShape> shapes;
    std::vector<VennText> texts;
};

// The font size of every text, in pixels.
inline constexpr double venn_font_size = 14.0;

VennLayout lay_out_venn(const PartitionSummary& partition);

std::string venn_svg(const VennLayout& layout);

} // namespace species_scores
