// The cells of one record of a labelled table: split at the separator,
// blanks around a cell dropped, double quotes as RFC 4180 has them plus
// the backslash-escaped quote that R's write.table() writes. A quoted cell
// may hold line ends: a record then spans several lines of the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace species_scores {

// What separates the cells: a tab, a semicolon, a comma, or runs of blanks.
enum class Separator { tab, semicolon, comma, blanks };

// The separator of a table, from its first line that holds anything,
// outside quotes: a tab, else a semicolon, else a comma, else blanks.
Separator detect_separator(std::string_view line);

// The character of a separator (a blank for runs of blanks).
char separator_char(Separator separator);

struct Cell {
    std::string_view text; // between the quotes for a quoted cell, escapes still in it
    bool quoted = false;
    std::size_t offset = 0; // where the cell starts in the record
};

// Blanks around a cell: a blank, and a tab unless tabs separate the cells.
inline bool is_padding(char c, Separator separator) { return c == ' ' || (c == '\t' && separator != Separator::tab); }

// A record of nothing but blanks and separators: skipped, as an empty one.
bool is_empty_record(std::string_view record, Separator separator);

// A cell's text with each escaped quote of a quoted cell made one quote.
std::string cell_value(const Cell& cell);

struct CellError {
    std::size_t offset; // where in the record
    std::string what;
    bool open_quote = false; // a quote still open at the end: the record goes on
};

// Splits a record into cells (the vector is reused from record to record).
std::optional<CellError> split_cells(std::string_view record, Separator separator, std::vector<Cell>& cells);

// The column of a byte offset, counted in characters of UTF-8 text from 1
// after the last line end before it.
std::size_t column_of(std::string_view record, std::size_t offset);

// Whether a text is well-formed UTF-8.
bool is_utf8(std::string_view text);

} // namespace species_scores
