// Parts of a design: the models an analysis compares are each the
// conditions and some of the terms of one design, in the order given.
#pragma once

#include <cstdint>
#include <vector>

#include "rda/design_matrix.h"

namespace species_scores {

// The design of the condition terms (kept first, all of them) and then
// `terms` (indices into design.terms, none a condition) in that order,
// their columns renumbered.
DesignMatrix design_part(const DesignMatrix& design, const std::vector<std::int32_t>& terms);

} // namespace species_scores
