// Species score scaling: the correlations in corr turned, in place, into
// species scores for the source of the fitted site scores.
#pragma once

#include <cstdint>

#include "core/source.h"
#include "core/work_storage.h"

namespace species_scores {

void scale_scores(WorkStorage& w, Source source);

} // namespace species_scores
