// The biplot as a standalone SVG 1.1 file: text only, no script, no
// external reference, the same bytes for the same geometry.
#pragma once

#include <string>

#include "report/biplot_geometry.h"
#include "report/loci_density.h"

namespace species_scores {

// Text as XML character data or an attribute value: the five special
// characters as entities, control characters XML cannot hold as '?'.
std::string xml_escaped(const std::string& text);

// With `loci`, the loci of a scan as shaded cells under the sites, in
// the species' colour.
std::string biplot_svg(const BiplotGeometry& g, const LociDensity* loci = nullptr);

} // namespace species_scores
