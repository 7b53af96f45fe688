// The biplot of a genome scan: the sites and the explanatory variables'
// arrows as the RDA's biplot draws them, and the loci, which take the
// species' place, as a density instead of a million arrows and labels:
// the frame divided into square cells, each shaded by how many loci's
// scores fall in it.
#pragma once

#include <cstdint>
#include <vector>

#include "report/biplot_geometry.h"

namespace species_scores {

// The side of a cell, in picture units.
inline constexpr double density_cell = 5.0;

struct DensityCell {
    double x = 0.0, y = 0.0; // its top left corner
    std::int64_t loci = 0;
    // 1 for one locus, 2 for two or three, ... : the bits of the count,
    // so that each shade holds twice the loci of the one before.
    int shade = 0;
};

struct LociDensity {
    std::vector<DensityCell> cells; // the occupied ones, row by row from the top
    int shades = 0; // the darkest cell's shade
    std::int64_t loci = 0; // drawn: those with two scores that are numbers
};

// The loci's scores on the two axes, as the species' would be drawn.
struct LociScores {
    std::vector<double> x, y;
};

// Lays out the biplot of `data` (its sites, variables and titles; its
// species left empty) with the loci on the species' scale, and bins them.
BiplotGeometry lay_out_loci_biplot(const BiplotData& data, const LociScores& loci, LociDensity& density);

} // namespace species_scores
