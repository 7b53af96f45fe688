// A labelled table as R and spreadsheets write them: one site a line, an
// optional header of column names, an optional first column of site names,
// the numbers read straight into a work matrix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line_reader.h"
#include "cli/table_cells.h"

namespace species_scores {

// Where the numbers go: column-major with leading dimension ld, at most
// max_rows x max_columns. Without a matrix the numbers are read and
// checked, and not kept. A table beyond the room is refused with status 1
// and the given reason, or one that names the limit.
struct TableRoom {
    double* mat = nullptr;
    std::int32_t ld = 0;
    std::int32_t max_rows = INT32_MAX - 1;
    std::int32_t max_columns = INT32_MAX - 1;
    const char* beyond = nullptr;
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
// cannot be read or a table beyond its room.
struct TableFailure {
    int status;
    std::string message;
};

// Reads a table line by line. The first lines settle its shape (the
// separator, the header, the cells of a data line, whether the first
// column names the sites); a parser for any later stretch of lines then
// starts from that shape, so stretches can be read apart and put together.
class TableParser {
public:
    TableParser(const std::string& file, const TableRoom& room) : file_(file), room_(room) {}

    std::optional<TableFailure> line(std::string_view text, std::int64_t number);
    // The end of the table: an undecided first line settled, the shape checked.
    std::optional<TableFailure> finish();
    // Whether the shape is settled: every later line is a data line.
    bool settled() const { return cells_per_line_ >= 0 && pending_.empty(); }

    // A parser for a later stretch of a settled table, its first data line
    // being site rows_before + 1, its numbers going into `room`.
    TableParser continuation(const TableRoom& room, std::int32_t rows_before) const;

    std::int32_t rows() const { return rows_; }
    std::int32_t first_row() const { return first_row_; }
    std::int32_t cells_per_line() const { return cells_per_line_; }
    bool named() const { return named_; }
    // The numbers of rows first_row()..rows() one column to the left: their
    // first cells turned out to be names.
    void shift_left();
    // The first cell of each row (a site name, or the text of a number that
    // may yet turn out to be one), and the line of each row.
    const std::vector<std::string>& first_cells() const { return first_cells_; }
    const std::vector<std::int64_t>& row_lines() const { return row_lines_; }
    // The table as read, named as `named` says (the whole table's verdict).
    void describe(LabelledTable& table, bool named, std::int32_t rows) const;

private:
    enum class FirstLine { header, data, undecided };
    std::optional<TableFailure> refuse(std::size_t offset, const std::string& what) const;
    std::optional<TableFailure> beyond(const std::string& limit) const;
    FirstLine first_line_kind() const;
    std::optional<TableFailure> resplit_pending(std::vector<Cell>& cells);
    std::optional<TableFailure> settle_first_line();
    std::optional<TableFailure> take_header();
    std::optional<TableFailure> first_data_line();
    bool plain_data_line(std::string_view text);
    void become_named();
    std::optional<TableFailure> data_line();
    // Where row r's numbers go, and the step from one column to the next.
    double* row_of(std::int32_t r);
    std::size_t column_step() const { return room_.mat != nullptr ? static_cast<std::size_t>(room_.ld) : 1; }
    bool is_padding(char c) const { return species_scores::is_padding(c, separator_); }

    const std::string& file_;
    TableRoom room_;
    std::string_view line_;
    std::int64_t number_ = 0;
    bool seen_any_ = false;
    Separator separator_ = Separator::blanks;
    std::vector<Cell> cells_;
    std::vector<std::string> header_;
    std::int64_t header_line_ = 0;
    std::int32_t cells_per_line_ = -1;
    std::int64_t first_data_line_ = 0;
    bool named_ = false;
    std::vector<std::string> first_cells_;
    std::vector<std::int64_t> row_lines_;
    std::vector<double> scratch_; // one row's numbers, without a matrix
    std::string pending_;         // an undecided first line
    std::int64_t pending_number_ = 0;
    std::int32_t first_row_ = 1;
    std::int32_t rows_ = 0;
};

// Reads a whole table in the calling thread.
std::optional<TableFailure> read_labelled_table(LineReader& lines, const std::string& file, const TableRoom& room,
                                                LabelledTable& table);

} // namespace species_scores
