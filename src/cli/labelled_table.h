// A labelled table as R and spreadsheets write them: one site a line, an
// optional header of column names, an optional first column of site names,
// the numbers read straight into a work matrix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/line_reader.h"

namespace species_scores {

// Where the numbers go: column-major with leading dimension ld, at most
// max_rows x max_columns; the words and settings name the limits in a
// message.
struct TableRoom {
    double* mat;
    std::int32_t ld;
    std::int32_t max_rows;
    std::int32_t max_columns;
    const char* columns_word;    // "species" or "columns"
    const char* columns_setting; // the build setting that raises max_columns
};

struct LabelledTable {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<std::string> column_names; // one per number column, when there is a header
    std::vector<std::string> site_names;   // one per site, when the first column names them
    std::vector<std::int64_t> site_lines;  // the line of each site
};

// Why a table was refused: the message (from the file's name on) and the
// exit status: 2 for a table that is not as it must be, 1 for a file that
// cannot be read or a table beyond the build's capacity.
struct TableFailure {
    int status;
    std::string message;
};

std::optional<TableFailure> read_labelled_table(LineReader& lines, const std::string& file, const TableRoom& room,
                                                LabelledTable& table);

} // namespace species_scores
