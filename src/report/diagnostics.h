// The console diagnostics of small problems: the standard deviations and
// the correlation matrix.
#pragma once

#include "core/work_storage.h"
#include "report/line_sink.h"

namespace species_scores {

// Block 1 when p <= 20 and m <= 20, block 2 when n <= 20.
void write_diagnostics(LineSink& console, const WorkStorage& w);

} // namespace species_scores
