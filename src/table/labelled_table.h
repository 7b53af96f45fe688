// A labelled table as R, pandas and spreadsheets write them: one site a
// record, an optional header of column names, an optional first column of
// site names, the numbers read straight into a work matrix. The shape is
// decided once, from the first two records; every later record is data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/cell_number.h"
#include "system/problem.h"
#include "table/line_reader.h"
#include "table/table_cells.h"

namespace species_scores {

// What the user settled instead of the guesses, and the table's role
// ("species", "fitted"), which the hints name.
struct TableSettings {
    std::string role;
    std::optional<Separator> separator;
    std::optional<DecimalMark> decimal;
    std::optional<bool> header;
    std::optional<bool> site_names;
    // A table of explanatory variables, whose text columns are factors:
    // every cell is kept as it is found (a number, a gap or a name), and
    // a name first on the first data line does not make the first column
    // site names.
    bool keep_cells = false;
    // Records of plain decimals take a short road past the splitting into
    // cells; false sends every record the general way (tests compare the
    // two, which must read every table alike).
    bool plain_road = true;
};

// A cell of a table read with keep_cells, and its place in the file.
struct KeptCell {
    CellKind kind = CellKind::number; // number, gap or name
    double value = 0.0; // a number's
    std::string text; // as written, without its quotes
    bool quoted = false; // written in quotes, as R writes texts and factors (and numbers never)
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Where the numbers go: column-major with leading dimension ld, at most
// max_rows x max_columns. Without a matrix the numbers are read and
// checked, and not kept. A table beyond these limits is refused with
// status 1 and a text naming the limit, or with reason_beyond_limits when
// one is given (a second reading that finds more than the first: the file
// changed).
struct NumberDestination {
    double* mat = nullptr;
    std::int32_t ld = 0;
    std::int32_t max_rows = INT32_MAX - 1;
    std::int32_t max_columns = INT32_MAX - 1;
    const char* reason_beyond_limits = nullptr;
};

struct LabelledTable {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<std::string> column_names; // one per number column, when there is a header
    std::vector<std::string> site_names;   // one per site, when the first column names them
    std::vector<std::int64_t> site_lines;  // the line of each site
    // What was found.
    Separator separator = Separator::comma;
    DecimalMark decimal = DecimalMark::undecided;
    bool header = false;
    bool header_undecided = false; // only its first cell a name, over a name: read as data
    // A first column of numbers under a named header cell, as its texts:
    // they may be site names that a table written with a named index holds.
    std::string first_column_header;
    std::vector<std::string> first_column;
    // With keep_cells: every cell but the site names', row by row.
    std::vector<KeptCell> cells;
};

// Where a table's decimal mark was decided: by the first number with a mark.
struct MarkDecision {
    DecimalMark mark = DecimalMark::undecided;
    std::int64_t line = 0;
    std::size_t column = 0;
    std::string text;
};

// Reads a table line by line. The first records settle its shape; a parser
// for any later stretch of lines then starts from that shape, so stretches
// can be read apart and put together.
class TableParser {
public:
    TableParser(std::string file, TableSettings settings, const NumberDestination& destination);

    std::optional<Problem> line(std::string_view text, std::int64_t number);
    // The end of the table: a lone first record settled, an open quote refused.
    std::optional<Problem> finish();
    // Whether the shape is settled: every later record is data.
    bool settled() const { return width_ >= 0 && partial_.empty(); }

    // A parser for a later stretch of a settled table, its first data
    // record being site rows_before + 1, its numbers going into `destination`.
    TableParser continuation(const NumberDestination& destination, std::int32_t rows_before) const;

    std::int32_t rows() const { return rows_; }
    // The number columns, without the site names.
    std::int32_t columns() const { return width_ - (named_ ? 1 : 0); }
    bool named() const { return named_; }
    Separator separator() const { return separator_; }
    // The decision on the decimal mark this parser holds, and the one it
    // made itself when it started undecided.
    const MarkDecision& mark() const { return mark_; }
    const std::optional<MarkDecision>& own_mark() const { return own_mark_; }
    // The number that this parser refused for its mark against its own
    // decision: the table's may have come earlier, from another stretch.
    const std::optional<MarkDecision>& refused_against_own() const { return refused_against_own_; }
    // A number with the other mark than the one decided at `decided`.
    Problem other_mark(const MarkDecision& found, const MarkDecision& decided) const;

    // The site names (or the first column's texts, when kept) and the
    // line of each row.
    const std::vector<std::string>& first_cells() const { return first_cells_; }
    const std::vector<std::int64_t>& row_lines() const { return row_lines_; }
    const std::vector<KeptCell>& kept_cells() const { return kept_cells_; }
    // How the table is laid out (separator, mark, header, columns), and
    // the names of its columns, as this head found them.
    void put_layout(LabelledTable& table) const;
    void put_names(LabelledTable& table) const;
    // Appends this stretch's sites (their names, or the first column's
    // texts into `first_column`), lines and kept cells to the table's,
    // and lets go of its own.
    void move_rows(LabelledTable& table, std::vector<std::string>* first_column);

private:
    std::optional<Problem> record();
    // The file's line of a byte of the record at hand.
    std::int64_t line_of(std::size_t offset) const;
    std::optional<Problem> refuse(std::size_t offset, const std::string& what) const;
    std::optional<Problem> refuse_line(const std::string& what) const;
    std::optional<Problem> refuse_beyond_limits(const std::string& limit) const;
    std::optional<Problem> end_of_records();
    std::optional<Problem> decide_shape();
    std::optional<Problem> take_header(std::size_t count);
    std::optional<Problem> first_data(std::size_t count);
    std::optional<Problem> data();
    bool plain_record();
    void end_row();
    void start_band();
    void store_band();
    std::optional<Problem> number(const Cell& cell, bool first_column, double& value);
    std::optional<Problem> keep(const Cell& cell);
    std::optional<Problem> unreadable(const Cell& cell, const CellReading& reading);
    void note_mark(const Cell& cell, DecimalMark mark);
    CellReading classify(const Cell& cell, double& value) const;
    CellKind kind_of(const Cell& cell) const;
    std::string site_names_hint(bool named) const;
    // The row at hand, in the band.
    double* row_at_hand();

    std::string file_;
    TableSettings settings_;
    NumberDestination destination_;
    // The record at hand.
    std::string_view record_;
    std::int64_t record_line_ = 0;
    std::vector<Cell> cells_;
    // A record whose quote is still open, and where it opened.
    std::string partial_;
    std::int64_t partial_line_ = 0;
    std::int64_t partial_lines_ = 0;
    std::size_t partial_quote_ = 0;
    // The first record, kept until the second decides what it is.
    std::string first_;
    std::int64_t first_line_ = 0;
    bool seen_line_ = false;
    bool seen_record_ = false;
    std::optional<Separator> separator_found_;
    Separator separator_ = Separator::comma;
    MarkDecision mark_;
    std::optional<MarkDecision> own_mark_;
    std::optional<MarkDecision> refused_against_own_;
    // The shape.
    std::vector<std::string> header_;
    std::int64_t header_line_ = 0;
    bool header_undecided_ = false;
    std::int32_t width_ = -1;   // the cells of a data record, site name included
    std::int32_t dropped_ = 0;  // trailing columns empty in the header and the first data record
    std::int64_t first_data_line_ = 0;
    bool named_ = false;
    bool keep_first_ = false; // keep the first column's texts
    std::vector<std::string> first_cells_;
    std::vector<std::int64_t> row_lines_;
    std::vector<KeptCell> kept_cells_;
    // The numbers of the latest rows, row by row, until they go into the
    // matrix in tiles (or one row's, not kept, without a matrix).
    std::vector<double> band_;
    std::int32_t band_rows_ = 0;  // the rows it holds
    std::int32_t band_count_ = 0; // the rows in it
    std::uint64_t first_tile_ = 0; // where its stores start, modulo the tiles
    std::int32_t rows_ = 0;
};

// Which lines of a stretch a parser takes: those through line last_line,
// and for a head only up to the record that settles the shape.
struct Stretch {
    bool head = false;
    std::int64_t last_line = INT64_MAX;
};

// The one loop that feeds lines to a parser: the lines of the stretch,
// then its end (finish). `file` names the file in a read failure.
std::optional<Problem> read_stretch(TableParser& parser, LineReader& lines, const std::string& file,
                                    const Stretch& stretch);

// A stretch after the head, read by a parser of its own.
struct TablePiece {
    std::optional<TableParser> parser; // none for a stretch not read (after a failure)
    std::optional<Problem> failure;
};

// The one place a table is put together, from its head and the pieces
// after it in file order: the decimal mark settled over them (a piece that
// decided the other way than the ones before it fails at its first such
// number), the first failure in file order, else the layout, the names,
// and each piece's sites, lines and cells in turn, each piece's lists
// released as they are taken.
std::optional<Problem> put_together(TableParser& head, std::vector<TablePiece>& pieces, LabelledTable& table);

// Reads a whole table in the calling thread: its head and the rest as one
// piece, as a chunked reading with one chunk.
std::optional<Problem> read_labelled_table(LineReader& lines, const std::string& file, const TableSettings& settings,
                                           const NumberDestination& destination, LabelledTable& table);

// The words of the verbose line: "comma", "decimal point", ...
const char* separator_name(Separator separator);
const char* mark_name(DecimalMark mark);

} // namespace species_scores
