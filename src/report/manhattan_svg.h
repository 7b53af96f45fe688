// The Manhattan plot as a standalone SVG 1.1 file, as the biplot is
// written: text only, no script, the same bytes for the same geometry.
#pragma once

#include <string>

#include "report/manhattan_geometry.h"

namespace species_scores {

std::string manhattan_svg(const ManhattanGeometry& g);

} // namespace species_scores
