// The species scores as a labelled table, CSV or tab-separated: a header
// "species" and the axis names, then a line per species with its name and
// its scores, each the shortest text that reads back to the same double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/line_sink.h"

namespace species_scores {

enum class Delimiter { comma, tab };

// A cell as RFC 4180 quotes it, where it needs quotes.
std::string quoted_cell(const std::string& text, Delimiter delimiter);

// Appends the shortest text of a double that reads back to it; NaN, Inf
// and -Inf for values that are not finite.
void append_shortest_text(std::string& out, double value);

// Writes a header of `corner` and the column names, then a record of each
// row's name and values (rows x columns, leading dimension ld), formatted
// on up to `threads` threads.
void write_labelled_table(LineSink& out, Delimiter delimiter, const std::string& corner,
                          const std::vector<std::string>& rows, const std::vector<std::string>& columns,
                          const double* values, std::int32_t ld, int threads = 1);

// The species scores: the header "species", and the p records of corr.
void write_labelled_scores(LineSink& out, Delimiter delimiter, const std::vector<std::string>& species,
                           const std::vector<std::string>& axes, std::int32_t p, std::int32_t m, const double* corr,
                           std::int32_t ld, int threads = 1);

} // namespace species_scores
