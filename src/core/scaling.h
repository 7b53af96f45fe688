// Species score scaling: the correlations in corr turned, in place, into
// species scores for the source of the fitted site scores.
#pragma once

#include <cstdint>

#include "core/work_storage.h"

namespace species_scores {

// isrc: 1 standard RDA, 2 Canoco 3.1 (scaling -1 or -2), 3 Canoco 4.
void scale_scores(WorkStorage& w, std::int32_t isrc);

} // namespace species_scores
