// The species score file: one record per species, its scores on the
// fitted site score columns.
#pragma once

#include <cstdint>

#include "core/work_storage.h"
#include "report/line_sink.h"

namespace species_scores {

// Fields per line of a layout: 1 a single line per species, 2 eight a line.
std::int32_t fields_per_line(std::int32_t ilay);

// Writes the records of species 1..p from corr (p x m, leading dimension
// pmax) in the layout ilay.
void write_score_file(LineSink& out, std::int32_t ilay, std::int32_t p, std::int32_t m, const double* corr);

} // namespace species_scores
