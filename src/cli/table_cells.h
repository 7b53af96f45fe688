// The cells of one line of a labelled table: split at the separator, blanks
// around a cell dropped, double quotes as RFC 4180 has them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace species_scores {

// What separates the cells: a tab, a comma, or runs of blanks.
enum class Separator { tab, comma, blanks };

// The separator of a table, from its first line that holds anything: a tab
// if that line holds one, else a comma outside quotes, else blanks.
Separator detect_separator(std::string_view line);

struct Cell {
    std::string_view text; // between the quotes for a quoted cell (a doubled quote still doubled)
    bool quoted = false;
    std::size_t offset = 0; // where the cell starts in the line
};

// A line of nothing but blanks and tabs: skipped, as an empty one.
inline bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Blanks around a cell: a blank, and a tab unless tabs separate the cells.
inline bool is_padding(char c, Separator separator) { return c == ' ' || (c == '\t' && separator != Separator::tab); }

// A cell's text with every doubled quote of a quoted cell made single.
std::string cell_value(const Cell& cell);

struct CellError {
    std::size_t offset; // where in the line
    std::string what;
};

// Splits a line into cells (the vector is reused from line to line).
std::optional<CellError> split_cells(std::string_view line, Separator separator, std::vector<Cell>& cells);

// The column of a byte offset, counted in characters of UTF-8 text from 1.
std::size_t column_of(std::string_view line, std::size_t offset);

// Whether a text is well-formed UTF-8.
bool is_utf8(std::string_view text);

} // namespace species_scores
