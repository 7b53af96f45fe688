// The record writer: one record of values as fixed-point fields, cut into
// lines of at most a given number of fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/line_sink.h"

namespace species_scores {

// Writes count values, stride elements apart from first, with at most
// fields_per_line fields a line. A record always makes at least one line.
void write_record(LineSink& out, const double* first, std::ptrdiff_t stride, std::int32_t count,
                  std::int32_t fields_per_line);

} // namespace species_scores
