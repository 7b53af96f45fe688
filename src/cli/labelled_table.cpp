/*
 * Turns text lines into rows of doubles in a column-major matrix, or only checks them when there
 * is no matrix. line() skips blank lines, detects the separator on the first other line and
 * classes that line as header, data or undecided; an undecided one waits in pending_ for the next
 * line or finish(). The first data line fixes the cell count. From then on plain_data_line() tries
 * a line first, and split_cells() with data_line() takes what it gives up. Lines must arrive in
 * order, with finish() last. A first column read as numbers can still turn into names.
 */
#include "cli/labelled_table.h"

#include <cstring>
#include <string_view>

#include "cli/cell_number.h"
#include "core/work_storage.h"
#include "io/plain_decimal.h"

namespace species_scores {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t shown_text = 40;

// A found text as a message shows it: quoted, cut when long.
std::string shown(std::string_view text)
{
    std::string quoted(1, '"');
    quoted.append(text.substr(0, shown_text));
    // The limit counts bytes: a text of 40 is quoted whole, one of 41 shows its first 40 and then
    // the dots.
    if (text.size() > shown_text)
        quoted.append("...");
    quoted.push_back('"');
    return quoted;
}

} // namespace

std::optional<TableFailure> TableParser::line(std::string_view text, std::int64_t number)
{
    // refuse() and beyond() build their messages from these two, so they are set before anything
    // can fail.
    line_ = text;
    number_ = number;
    // Left in place, the mark would be part of the first cell, and a leading number there would no
    // longer read as one. line_ is moved along with text so that offsets still count from the same
    // start.
    if (!seen_any_ && text.substr(0, byte_order_mark.size()) == byte_order_mark) {
        text.remove_prefix(byte_order_mark.size());
        line_ = text;
    }
    if (is_blank_line(text))
        return std::nullopt;
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        return refuse(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()),
                      "not a text file (a NUL byte)");
    if (!seen_any_)
        separator_ = detect_separator(text);
    // Room for one more row is checked here because the quick road writes into the matrix without
    // asking. A line beyond max_rows goes on to data_line(), which words the refusal.
    if (cells_per_line_ >= 0 && rows_ < room_.max_rows && plain_data_line(text))
        return std::nullopt;
    if (auto error = split_cells(text, separator_, cells_))
        return refuse(error->offset, error->what);
    if (!seen_any_) {
        seen_any_ = true;
        switch (first_line_kind()) {
        case FirstLine::header: return take_header();
        case FirstLine::data: return data_line();
        case FirstLine::undecided:
            pending_ = std::string(text);
            pending_number_ = number;
            return std::nullopt;
        }
    }
    // cells_ already holds the current line here. The waiting line is stored first, so that rows
    // keep the order of the file.
    if (!pending_.empty())
        if (auto failure = settle_first_line())
            return failure;
    return data_line();
}

std::optional<TableFailure> TableParser::finish()
{
    if (!pending_.empty()) {
        // A single line: a header without data, reported below.
        if (auto failure = resplit_pending(cells_))
            return failure;
        pending_.clear();
        if (auto failure = take_header())
            return failure;
    }
    if (cells_per_line_ < 0)
        return TableFailure{2, file_ + ": no data line"};
    return std::nullopt;
}

TableParser TableParser::continuation(const TableRoom& room, std::int32_t rows_before) const
{
    // The new parser refers to the same file name string, which must outlive both. The header's
    // names are not handed on, so describe() gives column names only from the parser that read the
    // header.
    TableParser next(file_, room);
    next.seen_any_ = true;
    next.separator_ = separator_;
    next.header_line_ = header_line_;
    next.cells_per_line_ = cells_per_line_;
    next.first_data_line_ = first_data_line_;
    next.named_ = named_;
    // Rows are counted over the whole table: with rows_before = 100 the first line read becomes
    // row 101. The room's matrix and max_rows must therefore be those of the whole table, not of
    // the stretch.
    next.first_row_ = rows_before + 1;
    next.rows_ = rows_before;
    // first_data_line() sizes the scratch row but does not run for a continuation, whose cell
    // count is already set.
    if (room.mat == nullptr)
        next.scratch_.assign(static_cast<std::size_t>(cells_per_line_), 0.0);
    return next;
}

void TableParser::describe(LabelledTable& table, bool named, std::int32_t rows) const
{
    table.rows = rows;
    table.columns = cells_per_line_ - (named ? 1 : 0);
    table.column_names.clear();
    if (!header_.empty()) {
        // With 4 cells a line and named sites, a header of 4 loses its first cell, the one above
        // the names, while a header of 3 is kept whole. Both give 3 column names.
        const std::size_t skip = header_.size() == static_cast<std::size_t>(cells_per_line_) && named ? 1 : 0;
        table.column_names.assign(header_.begin() + static_cast<std::ptrdiff_t>(skip), header_.end());
    }
}

std::optional<TableFailure> TableParser::refuse(std::size_t offset, const std::string& what) const
{
    // The offset must have been measured in line_, since the column is worked out from it.
    return TableFailure{2, file_ + ":" + std::to_string(number_) + ":" + std::to_string(column_of(line_, offset)) +
                               ": " + what};
}

std::optional<TableFailure> TableParser::beyond(const std::string& limit) const
{
    return TableFailure{1, file_ + ":" + std::to_string(number_) + ": " + (room_.beyond ? room_.beyond : limit)};
}

// The first line is a header when a cell of it is not a number. When only
// its first cell is not, that may be a site name in a table without a
// header: the next line decides.
TableParser::FirstLine TableParser::first_line_kind() const
{
    double ignored;
    // The first cell is left for last: "a,b,c" is a header through its second cell, "1,2,3" is
    // data, and "a,2,3" stays undecided. A lone cell that is not a number has no numbers beside it
    // and counts as a header.
    for (std::size_t c = 1; c < cells_.size(); ++c)
        if (!cell_number(cells_[c], ignored))
            return FirstLine::header;
    if (cell_number(cells_[0], ignored))
        return FirstLine::data;
    return cells_.size() > 1 ? FirstLine::undecided : FirstLine::header;
}

std::optional<TableFailure> TableParser::resplit_pending(std::vector<Cell>& cells)
{
    // A failure in the waiting line must report that line's own number and column, not those of
    // the line being read.
    line_ = pending_;
    number_ = pending_number_;
    if (auto error = split_cells(pending_, separator_, cells))
        return refuse(error->offset, error->what);
    return std::nullopt;
}

// The line after an undecided first line: when its first cell is a site
// name too, the first line was data; otherwise it was a header.
std::optional<TableFailure> TableParser::settle_first_line()
{
    double ignored;
    // Must be read before resplit_pending() overwrites cells_. After "A 1 2", a next line "B 3 4"
    // makes the first one row 1, while "5 3 4" makes it the header.
    const bool named_next = !cell_number(cells_[0], ignored);
    const std::string_view current = line_;
    const std::int64_t current_number = number_;
    std::vector<Cell> current_cells = cells_;
    std::optional<TableFailure> failure = resplit_pending(cells_);
    if (!failure)
        failure = named_next ? data_line() : take_header();
    line_ = current;
    number_ = current_number;
    cells_ = std::move(current_cells);
    pending_.clear(); // its cells are taken: names and numbers are copied out
    return failure;
}

std::optional<TableFailure> TableParser::take_header()
{
    header_line_ = number_;
    for (const Cell& cell : cells_) {
        if (!is_utf8(cell.text))
            return refuse(cell.offset, "not UTF-8 text; save the table as UTF-8");
        header_.push_back(cell_value(cell));
    }
    return std::nullopt;
}

// The first data line fixes the number of cells, and with the header
// whether the first column names the sites.
std::optional<TableFailure> TableParser::first_data_line()
{
    // Later lines are held to this count, and its being no longer -1 is what opens the quick road
    // in line().
    cells_per_line_ = static_cast<std::int32_t>(cells_.size());
    first_data_line_ = number_;
    if (!header_.empty()) {
        const std::size_t cells = cells_.size();
        if (header_.size() + 1 == cells)
            named_ = true; // as write.table() writes row names
        else if (header_.size() == cells)
            named_ = header_[0].empty(); // as write.csv() writes them
        else
            return TableFailure{2, file_ + ":" + std::to_string(header_line_) + ": the header has " +
                                       std::to_string(header_.size()) + " cells, the first data line (line " +
                                       std::to_string(first_data_line_) + ") has " + std::to_string(cells)};
    }
    double ignored;
    if (!named_ && !cell_number(cells_[0], ignored))
        named_ = true;
    // Until a site name is seen, the first column may still be numbers.
    const std::int32_t columns = named_ ? cells_per_line_ - 1 : cells_per_line_;
    if (columns > room_.max_columns)
        return beyond(std::to_string(columns) + " columns, more than " + std::to_string(room_.max_columns));
    // One place for each cell, enough even while the first column still counts as numbers.
    if (room_.mat == nullptr)
        scratch_.assign(static_cast<std::size_t>(cells_per_line_), 0.0);
    return std::nullopt;
}

double* TableParser::row_of(std::int32_t r)
{
    if (room_.mat == nullptr)
        return scratch_.data();
    return &room_.mat[at(r, 1, room_.ld)];
}

// The common data line, in one pass: an optional unquoted or simply quoted
// site name, then plain decimals, each followed by its separator. False,
// with nothing decided, where the general road (the cells, then each
// cell's number) is needed; it stores the same values.
bool TableParser::plain_data_line(std::string_view text)
{
    const char sep = separator_ == Separator::tab ? '\t' : separator_ == Separator::comma ? ',' : ' ';
    const bool blanks = separator_ == Separator::blanks;
    const char* p = text.data();
    const char* const end = p + text.size(); // a line feed is readable there
    const std::int32_t r = rows_ + 1;
    std::int32_t cells = 0;
    std::string_view name;
    if (named_) {
        while (p < end && is_padding(*p))
            ++p;
        const char* start = p;
        const char* stop;
        if (p < end && *p == '"') {
            const void* close = std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
            if (close == nullptr)
                return false;
            stop = static_cast<const char*>(close);
            name = std::string_view(start + 1, static_cast<std::size_t>(stop - start - 1));
            p = stop + 1;
            // The search above stops at the first quote of a doubled pair, so "a""b" would be
            // taken as the name a.
            if (p < end && *p == '"')
                return false; // a doubled quote
        } else {
            stop = p;
            while (stop < end && *stop != sep && !(blanks && *stop == '\t'))
                ++stop;
            while (stop > start && is_padding(stop[-1]))
                --stop;
            name = std::string_view(start, static_cast<std::size_t>(stop - start));
            p = stop;
        }
        if (name.empty() || !is_utf8(name))
            return false;
        while (p < end && is_padding(*p))
            ++p;
        if (p == end || *p != sep)
            return false;
        ++p;
        cells = 1;
    }
    const std::int32_t shift = named_ ? 1 : 0;
    double* const row = row_of(r);
    const std::size_t step = column_step();
    for (;;) {
        while (p < end && is_padding(*p))
            ++p;
        if (p == end)
            break;
        // Tested before the store, so a line with too many cells cannot write past the row.
        // data_line() then reports the count.
        if (cells >= cells_per_line_)
            return false;
        double value;
        // The scan's limit takes in the byte just after the line, so text must lie in storage
        // where that byte can be read.
        const char* const after = scan_plain_decimal(p, end + 1, value);
        if (after == nullptr)
            return false;
        // In a named table the cell counter starts at 1 for the name, so the first number has
        // cells = 1, shift = 1 and lands in the first column. With ld = 100, the number at cells =
        // 3 goes 200 doubles further on.
        row[static_cast<std::size_t>(cells - shift) * step] = value;
        ++cells;
        p = after;
        while (p < end && is_padding(*p))
            ++p;
        if (p == end)
            break;
        if (*p != sep) {
            // Between blanks, whatever follows a number is tried as the next cell; with a comma or
            // tab it sends the line to the general road.
            if (!blanks)
                return false;
            continue;
        }
        ++p;
        // In "1,2," the loop would otherwise end with two cells counted, and a table of two cells
        // a line would accept it.
        if (!blanks && p == end)
            return false; // an empty last cell
    }
    // Numbers may already be written when this gives up, but rows_ and the lists are untouched, so
    // data_line() fills the same row again.
    if (cells != cells_per_line_ || (!named_ && cells == 0))
        return false;
    first_cells_.emplace_back(named_ ? std::string(name) : std::string());
    // The text is copied as written, since the double could not give it back: a site called 007
    // would return as 7.
    if (!named_) {
        // The text of the first cell, kept in case a later line shows that
        // the first column names the sites.
        const char* q = text.data();
        while (is_padding(*q))
            ++q;
        const char* e = q;
        while (e < end && *e != sep && !is_padding(*e))
            ++e;
        first_cells_.back().assign(q, static_cast<std::size_t>(e - q));
    }
    row_lines_.push_back(number_);
    rows_ = r;
    return true;
}

void TableParser::shift_left()
{
    if (room_.mat == nullptr || rows_ < first_row_)
        return;
    const auto count = static_cast<std::size_t>(rows_ - first_row_ + 1);
    // Columns go from left to right so that each is read before it is overwritten. With 4 cells a
    // line, columns 2 to 4 move to 1 to 3; column 4 keeps its old numbers, and describe() no
    // longer counts it. Only this parser's own rows move, and a second call would move them again.
    for (std::int32_t c = 1; c < cells_per_line_; ++c)
        std::memmove(&room_.mat[at(first_row_, c, room_.ld)], &room_.mat[at(first_row_, c + 1, room_.ld)],
                     count * sizeof(double));
}

// A site name met after rows whose first cell was a number: those numbers
// were names too, and every column moves one to the left.
void TableParser::become_named()
{
    // The line being read is not yet in rows_, so it is not shifted; data_line() stores it in the
    // new places afterwards.
    shift_left();
    named_ = true;
}

std::optional<TableFailure> TableParser::data_line()
{
    if (cells_per_line_ < 0) {
        if (auto failure = first_data_line())
            return failure;
    } else if (cells_.size() != static_cast<std::size_t>(cells_per_line_)) {
        return TableFailure{2, file_ + ":" + std::to_string(number_) + ": " + std::to_string(cells_.size()) +
                                   " cells where the first data line (line " + std::to_string(first_data_line_) +
                                   ") has " + std::to_string(cells_per_line_)};
    }
    if (rows_ >= room_.max_rows)
        return beyond("more than " + std::to_string(room_.max_rows) + " sites");
    const std::int32_t r = rows_ + 1;
    const Cell& first = cells_[0];
    double value;
    // While the first column counts as numbers, its value takes the first place and the loop below
    // fills the rest without a shift.
    if (!named_ && cell_number(first, value))
        row_of(r)[0] = value;
    else if (!named_)
        become_named();
    if (named_ && !is_utf8(first.text))
        return refuse(first.offset, "not UTF-8 text; save the table as UTF-8");
    first_cells_.push_back(cell_value(first));
    row_lines_.push_back(number_);
    // Taken only now, because become_named() may just have changed named_.
    const std::int32_t shift = named_ ? 1 : 0;
    double* const row = row_of(r);
    const std::size_t step = column_step();
    for (std::int32_t c = 1; c < cells_per_line_; ++c) {
        const Cell& cell = cells_[static_cast<std::size_t>(c)];
        if (!cell_number(cell, value)) {
            if (cell.text.empty())
                return refuse(cell.offset, "an empty cell where a number belongs");
            return refuse(cell.offset, "expected a number, found " + shown(cell_value(cell)));
        }
        row[static_cast<std::size_t>(c - shift) * step] = value;
    }
    // Counted once all its cells have passed, so rows() leaves out a refused line even though its
    // first cell and line number are already listed.
    rows_ = r;
    return std::nullopt;
}

std::optional<TableFailure> read_labelled_table(LineReader& lines, const std::string& file, const TableRoom& room,
                                                LabelledTable& table)
{
    table = LabelledTable{};
    TableParser parser(file, room);
    std::string_view line;
    while (lines.next(line))
        if (auto failure = parser.line(line, lines.line_number()))
            return failure;
    // Asked before finish(), so that a file that broke off while being read is not reported as a
    // table without data.
    if (lines.error() != 0)
        return TableFailure{1, file + ": cannot read: " + std::strerror(lines.error())};
    if (auto failure = parser.finish())
        return failure;
    // The table is filled only after every check has passed; a refusal leaves it as emptied at the
    // start.
    parser.describe(table, parser.named(), parser.rows());
    if (parser.named())
        table.site_names = parser.first_cells();
    table.site_lines = parser.row_lines();
    return std::nullopt;
}

} // namespace species_scores
