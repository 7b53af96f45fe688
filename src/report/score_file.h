// The species score file: one record per species, its scores on the
// fitted site score columns.
#pragma once

#include <cstdint>

#include "core/work_storage.h"
#include "report/layout.h"
#include "report/line_sink.h"

namespace species_scores {

// Writes the records of species 1..p from corr (p x m, leading dimension
// ld) in the given layout, formatted on up to `threads` threads.
void write_score_file(LineSink& out, Layout layout, std::int32_t p, std::int32_t m, const double* corr,
                      std::int32_t ld, int threads = 1);

} // namespace species_scores
