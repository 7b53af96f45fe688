#include "table/labelled_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "io/plain_decimal.h"

namespace species_scores {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t shown_text = 40;
// A quote left open is refused once its record grows beyond these: a
// name with line ends in it is short.
constexpr std::int64_t most_record_lines = 1000;
constexpr std::size_t most_record_bytes = std::size_t{16} << 20;
// A band of rows is parsed row by row and stored column by column: each
// number of a row goes one column of the matrix apart, so one at a time
// every store would miss the cache; a band of rows gives each column a
// run of them. Its size is bounded in bytes, so that a wide table's band
// is a few rows (one at the least) and the memory per thread stays small.
constexpr std::int32_t most_band_rows = 32;
constexpr std::size_t most_band_bytes = std::size_t{2} << 20;
// The columns stored together: a cache line of a band row.
constexpr std::size_t tile_columns = 8;

// A found text as a message shows it: quoted, cut when long.
std::string quoted_text(std::string_view text)
{
    std::string quoted(1, '"');
    quoted.append(text.substr(0, shown_text));
    if (text.size() > shown_text)
        quoted.append("...");
    quoted.push_back('"');
    return quoted;
}

bool is_empty_cell(const Cell& cell) { return cell.text.empty(); }

} // namespace

const char* separator_name(Separator separator)
{
    switch (separator) {
    case Separator::tab: return "tab";
    case Separator::semicolon: return "semicolon";
    case Separator::comma: return "comma";
    case Separator::blanks: return "blank";
    }
    return "";
}

const char* mark_name(DecimalMark mark)
{
    switch (mark) {
    case DecimalMark::point: return "decimal point";
    case DecimalMark::comma: return "decimal comma";
    case DecimalMark::undecided: return "no decimal mark";
    }
    return "";
}

TableParser::TableParser(std::string file, TableSettings settings, const NumberDestination& destination)
    : file_(std::move(file)), settings_(std::move(settings)), destination_(destination)
{
}

std::optional<Problem> TableParser::line(std::string_view text, std::int64_t number)
{
    if (!seen_line_) {
        seen_line_ = true;
        if (text.substr(0, byte_order_mark.size()) == byte_order_mark)
            text.remove_prefix(byte_order_mark.size());
    }
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        record_ = text;
        record_line_ = number;
        return refuse(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()),
                      "not a text file (a NUL byte)");
    }
    if (!partial_.empty()) {
        partial_ += '\n';
        partial_.append(text);
        ++partial_lines_;
        record_ = partial_;
        record_line_ = partial_line_;
    } else {
        record_ = text;
        record_line_ = number;
        if (!seen_record_) {
            const Separator found = settings_.separator.value_or(detect_separator(text));
            if (is_empty_record(text, found))
                return std::nullopt;
            separator_ = found;
            if (!settings_.decimal)
                mark_.mark = separator_ == Separator::semicolon ? DecimalMark::undecided : DecimalMark::point;
            else
                mark_.mark = *settings_.decimal;
            seen_record_ = true;
        } else if (is_empty_record(text, separator_)) {
            return std::nullopt;
        }
    }
    if (partial_.empty() && width_ >= 0 && !settings_.keep_cells && settings_.plain_road && plain_record())
        return std::nullopt;
    if (auto error = split_cells(record_, separator_, cells_)) {
        if (!error->open_quote)
            return refuse(error->offset, error->what);
        if (partial_.empty()) {
            partial_.assign(text);
            partial_line_ = number;
            partial_lines_ = 1;
            partial_quote_ = error->offset;
        }
        if (partial_lines_ > most_record_lines || partial_.size() > most_record_bytes)
            return refuse(partial_quote_, "a quote that is not closed");
        return std::nullopt;
    }
    auto failure = record();
    partial_.clear();
    return failure;
}

std::optional<Problem> TableParser::record()
{
    if (width_ >= 0)
        return data();
    if (first_line_ == 0) {
        first_.assign(record_);
        first_line_ = record_line_;
        return std::nullopt;
    }
    return decide_shape();
}

std::optional<Problem> TableParser::finish()
{
    auto failure = end_of_records();
    if (!failure)
        store_band();
    // What a stretch needs only while its records are read goes now: a
    // wide table's cells are many.
    std::vector<Cell>().swap(cells_);
    std::vector<double>().swap(band_);
    band_rows_ = 0;
    return failure;
}

std::optional<Problem> TableParser::end_of_records()
{
    if (!partial_.empty()) {
        record_ = partial_;
        record_line_ = partial_line_;
        return refuse(partial_quote_, "a quote that is not closed");
    }
    if (width_ < 0 && first_line_ != 0) {
        // A lone record: a header when it holds a name.
        record_ = first_;
        record_line_ = first_line_;
        if (auto error = split_cells(record_, separator_, cells_))
            return refuse(error->offset, error->what);
        bool header = false;
        for (const Cell& cell : cells_)
            header = header || is_name(kind_of(cell));
        if (settings_.header.value_or(header)) {
            if (auto failure = take_header(cells_.size()))
                return failure;
        } else {
            if (auto failure = first_data(cells_.size()))
                return failure;
            if (auto failure = data())
                return failure;
        }
    }
    if (width_ < 0)
        return bad_input(file_, "no data line");
    return std::nullopt;
}

TableParser TableParser::continuation(const NumberDestination& destination, std::int32_t rows_before) const
{
    TableParser next(file_, settings_, destination);
    next.seen_line_ = true;
    next.seen_record_ = true;
    next.separator_ = separator_;
    next.mark_ = mark_;
    next.header_line_ = header_line_;
    next.width_ = width_;
    next.dropped_ = dropped_;
    next.first_data_line_ = first_data_line_;
    next.named_ = named_;
    next.keep_first_ = keep_first_;
    next.first_line_ = first_line_;
    next.rows_ = rows_before;
    // Far apart for stretches that start near each other.
    next.first_tile_ = static_cast<std::uint64_t>(rows_before) * 0x9E3779B97F4A7C15u >> 40;
    next.start_band();
    return next;
}

void TableParser::put_layout(LabelledTable& table) const
{
    table.columns = columns();
    table.separator = separator_;
    table.decimal = mark_.mark;
    table.header = !header_.empty();
    table.header_undecided = header_undecided_;
}

void TableParser::put_names(LabelledTable& table) const
{
    table.column_names.clear();
    table.first_column_header.clear();
    if (header_.empty())
        return;
    const bool over_first = header_.size() == static_cast<std::size_t>(width_);
    if (over_first && (named_ || keep_first_))
        table.first_column_header = header_[0];
    const std::size_t skip = over_first && named_ ? 1 : 0;
    table.column_names.assign(header_.begin() + static_cast<std::ptrdiff_t>(skip), header_.end());
}

void TableParser::move_rows(LabelledTable& table, std::vector<std::string>* first_column)
{
    auto append = [](auto& to, auto& from) {
        if (to.empty())
            to = std::move(from);
        else
            to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        std::remove_reference_t<decltype(from)>().swap(from);
    };
    if (named_)
        append(table.site_names, first_cells_);
    else if (first_column != nullptr)
        append(*first_column, first_cells_);
    append(table.site_lines, row_lines_);
    append(table.cells, kept_cells_);
}

Problem TableParser::other_mark(const MarkDecision& found, const MarkDecision& decided) const
{
    return bad_input_at(file_, found.line, static_cast<std::int64_t>(found.column),
                        quoted_text(found.text) + " has a " + mark_name(found.mark) + ", the numbers before it a " +
                            mark_name(decided.mark) + " (line " + std::to_string(decided.line) +
                            "); use --decimal to choose");
}

std::int64_t TableParser::line_of(std::size_t offset) const
{
    const std::string_view before = record_.substr(0, std::min(offset, record_.size()));
    return record_line_ + static_cast<std::int64_t>(std::count(before.begin(), before.end(), '\n'));
}

std::optional<Problem> TableParser::refuse(std::size_t offset, const std::string& what) const
{
    return bad_input_at(file_, line_of(offset), static_cast<std::int64_t>(column_of(record_, offset)), what);
}

std::optional<Problem> TableParser::refuse_line(const std::string& what) const
{
    return bad_input_at(file_, record_line_, 0, what);
}

std::optional<Problem> TableParser::refuse_beyond_limits(const std::string& limit) const
{
    return run_failure_at(file_, record_line_,
                          destination_.reason_beyond_limits ? destination_.reason_beyond_limits : limit);
}

// What a cell holds under the table's mark; a quoted cell with a quote
// inside is a name.
CellReading TableParser::classify(const Cell& cell, double& value) const
{
    if (cell.quoted && cell.text.find('"') != std::string_view::npos)
        return {CellKind::name, DecimalMark::undecided};
    return read_cell(cell.text, mark_.mark, value);
}

CellKind TableParser::kind_of(const Cell& cell) const
{
    double ignored;
    return classify(cell, ignored).kind;
}

// The first two records decide: trailing columns empty in both are
// spreadsheet leftovers; the first is a header when a cell of it is a name
// over a number or a gap, when its first cell is empty, or when it has one
// cell fewer than the second.
std::optional<Problem> TableParser::decide_shape()
{
    std::vector<Cell> second = cells_;
    const std::string_view second_text = record_;
    const std::int64_t second_line = record_line_;
    record_ = first_;
    record_line_ = first_line_;
    if (auto error = split_cells(record_, separator_, cells_))
        return refuse(error->offset, error->what);
    std::vector<Cell> first = cells_;
    std::size_t drop = 0;
    while (drop + 1 < first.size() && drop + 1 < second.size() && is_empty_cell(first[first.size() - 1 - drop]) &&
           is_empty_cell(second[second.size() - 1 - drop]))
        ++drop;
    dropped_ = static_cast<std::int32_t>(drop);
    const std::size_t f = first.size() - drop, s = second.size() - drop;

    bool header = is_empty_cell(first[0]) || f + 1 == s;
    for (std::size_t c = 0; c < std::min(f, s) && !header; ++c)
        header = is_name(kind_of(first[c])) && !is_name(kind_of(second[c]));
    if (!header && is_name(kind_of(first[0])) && is_name(kind_of(second[0])))
        header_undecided_ = !settings_.header.has_value();
    header = settings_.header.value_or(header);

    if (header) {
        if (auto failure = take_header(f))
            return failure;
    } else {
        if (auto failure = first_data(f))
            return failure;
        if (auto failure = data())
            return failure;
    }
    record_ = second_text;
    record_line_ = second_line;
    cells_ = std::move(second);
    if (header)
        if (auto failure = first_data(s))
            return failure;
    return data();
}

std::optional<Problem> TableParser::take_header(std::size_t count)
{
    header_line_ = record_line_;
    header_.clear();
    for (std::size_t c = 0; c < count; ++c) {
        const Cell& cell = cells_[c];
        if (!is_utf8(cell.text))
            return refuse(cell.offset, "not UTF-8 text; save the table as UTF-8");
        header_.push_back(cell_value(cell));
    }
    return std::nullopt;
}

// The first data record fixes the number of cells, and with the header
// whether the first column names the sites.
std::optional<Problem> TableParser::first_data(std::size_t count)
{
    width_ = static_cast<std::int32_t>(count);
    first_data_line_ = record_line_;
    // Site names as write.table() writes them (a header one cell short),
    // as write.csv() and to_csv() write them (an empty corner), or a name
    // first on the first data line.
    const bool short_header = !header_.empty() && header_.size() + 1 == count;
    named_ = settings_.site_names.value_or(short_header || (!header_.empty() && header_[0].empty()) ||
                                           (!settings_.keep_cells && is_name(kind_of(cells_[0]))));
    if (!header_.empty() && header_.size() != count && !(short_header && named_))
        return bad_input_at(file_, header_line_, 0,
                            "the header has " + std::to_string(header_.size()) + " cells, the first data line (line " +
                                std::to_string(first_data_line_) + ") has " + std::to_string(count));
    keep_first_ = !named_ && !header_.empty() && header_.size() == count && !header_[0].empty();
    if (columns() > destination_.max_columns)
        return refuse_beyond_limits(std::to_string(columns()) + " columns, more than " +
                                    std::to_string(destination_.max_columns));
    start_band();
    return std::nullopt;
}

void TableParser::start_band()
{
    const auto row = static_cast<std::size_t>(std::max(width_, 1));
    band_rows_ = destination_.mat == nullptr
                     ? 1
                     : static_cast<std::int32_t>(std::clamp<std::size_t>(most_band_bytes / (row * sizeof(double)), 1,
                                                                         most_band_rows));
    band_.resize(row * static_cast<std::size_t>(band_rows_));
    band_count_ = 0;
}

double* TableParser::row_at_hand()
{
    return band_.data() + static_cast<std::size_t>(band_count_) * static_cast<std::size_t>(std::max(width_, 1));
}

// A row is complete: its line kept, and the band stored when full.
void TableParser::end_row()
{
    row_lines_.push_back(record_line_);
    ++rows_;
    if (destination_.mat == nullptr)
        return;
    if (++band_count_ == band_rows_)
        store_band();
}

// The band into the matrix, a tile of columns at a time: each column of
// the tile gets the band's rows as one run, from the band's cache lines
// that the tile shares.
void TableParser::store_band()
{
    if (destination_.mat == nullptr || band_count_ == 0)
        return;
    const auto count = static_cast<std::size_t>(band_count_);
    const auto row = static_cast<std::size_t>(std::max(width_, 1));
    const auto columns_stored = static_cast<std::size_t>(columns());
    const auto ld = static_cast<std::size_t>(destination_.ld);
    double* const first = destination_.mat + static_cast<std::size_t>(rows_ - band_count_);
    const double* const band = band_.data();
    // Stretches on other threads store their bands at the same time, into
    // the same columns: each goes round from a tile of its own, so that
    // they seldom write to one page of the matrix at once (a fresh page
    // is taken by one thread while the others touching it wait).
    const std::size_t tiles = (columns_stored + tile_columns - 1) / tile_columns;
    const std::size_t from = tiles == 0 ? 0 : static_cast<std::size_t>(first_tile_ % tiles);
    for (std::size_t t = 0; t < tiles; ++t) {
        const std::size_t j0 = (from + t < tiles ? from + t : from + t - tiles) * tile_columns;
        const std::size_t j1 = std::min(columns_stored, j0 + tile_columns);
        for (std::size_t j = j0; j < j1; ++j) {
            double* const to = first + j * ld;
            for (std::size_t i = 0; i < count; ++i)
                to[i] = band[i * row + j];
        }
    }
    band_count_ = 0;
}

std::string TableParser::site_names_hint(bool named) const
{
    const std::string option = settings_.role.empty() ? "" : settings_.role + "=";
    return named ? " (the first column holds site names; --site-names " + option + "no reads it as numbers)"
                 : " (--site-names " + option + "yes reads the first column as site names)";
}

// A cell where a number belongs.
std::optional<Problem> TableParser::number(const Cell& cell, bool first_column, double& value)
{
    CellReading reading = classify(cell, value);
    if (reading.kind == CellKind::number) {
        note_mark(cell, reading.mark);
        return std::nullopt;
    }
    // The failures: the hint is made only for them.
    const std::string hint = first_column ? site_names_hint(false) : "";
    if (reading.kind == CellKind::other_mark && mark_.line == 0)
        reading.kind = CellKind::name; // the mark is the table kind's or the user's, not a number's
    switch (reading.kind) {
    case CellKind::number:
        return std::nullopt;
    case CellKind::gap:
        if (cell.text.empty())
            return refuse(cell.offset, "an empty cell where a number belongs" + hint);
        return refuse(cell.offset, "expected a number, found " + quoted_text(cell_value(cell)) + hint);
    case CellKind::name:
        return refuse(cell.offset, "expected a number, found " + quoted_text(cell_value(cell)) + hint);
    case CellKind::out_of_range:
    case CellKind::other_mark:
        return unreadable(cell, reading);
    }
    return std::nullopt;
}

// A number beyond a double, or with the other decimal mark than the table's.
std::optional<Problem> TableParser::unreadable(const Cell& cell, const CellReading& reading)
{
    if (reading.kind == CellKind::out_of_range)
        return refuse(cell.offset, "a number out of range, found " + quoted_text(cell_value(cell)));
    if (reading.kind == CellKind::other_mark) {
        const MarkDecision found{reading.mark, line_of(cell.offset), column_of(record_, cell.offset),
                                 std::string(cell.text)};
        if (own_mark_)
            refused_against_own_ = found;
        return other_mark(found, mark_);
    }
    return std::nullopt;
}

// The first number with a mark decides the table's.
void TableParser::note_mark(const Cell& cell, DecimalMark mark)
{
    if (mark_.mark == DecimalMark::undecided && mark != DecimalMark::undecided) {
        mark_ = MarkDecision{mark, line_of(cell.offset), column_of(record_, cell.offset), std::string(cell.text)};
        own_mark_ = mark_;
    }
}

// A cell of a table whose cells are kept: a number (with the table's
// mark), a gap or a name, each with its place; what is neither is refused.
std::optional<Problem> TableParser::keep(const Cell& cell)
{
    KeptCell kept;
    CellReading reading = classify(cell, kept.value);
    if (reading.kind == CellKind::other_mark && mark_.line == 0)
        reading.kind = CellKind::name;
    switch (reading.kind) {
    case CellKind::number:
        note_mark(cell, reading.mark);
        break;
    case CellKind::out_of_range:
    case CellKind::other_mark:
        return unreadable(cell, reading);
    case CellKind::gap:
    case CellKind::name:
        if (!is_utf8(cell.text))
            return refuse(cell.offset, "not UTF-8 text; save the table as UTF-8");
        break;
    }
    kept.kind = reading.kind;
    kept.text = cell_value(cell);
    kept.quoted = cell.quoted;
    kept.line = line_of(cell.offset);
    kept.column = static_cast<std::int64_t>(column_of(record_, cell.offset));
    kept_cells_.push_back(std::move(kept));
    return std::nullopt;
}

std::optional<Problem> TableParser::data()
{
    const auto count = static_cast<std::int32_t>(cells_.size());
    if (count < width_ || count > width_ + dropped_)
        return refuse_line(std::to_string(count) + " cells where the first data line (line " +
                           std::to_string(first_data_line_) + ") has " + std::to_string(width_));
    for (std::int32_t c = width_; c < count; ++c)
        if (!is_empty_cell(cells_[static_cast<std::size_t>(c)]))
            return refuse(cells_[static_cast<std::size_t>(c)].offset,
                          "a value in a column that is empty in the header and the first data line");
    if (rows_ >= destination_.max_rows)
        return refuse_beyond_limits("more than " + std::to_string(destination_.max_rows) + " sites");
    const Cell& first = cells_[0];
    const std::int32_t shift = named_ ? 1 : 0;
    double* const row = row_at_hand();
    if (named_) {
        if (is_gap(first.text))
            return refuse(first.offset, "a site without a name" + site_names_hint(true));
        if (!is_utf8(first.text))
            return refuse(first.offset, "not UTF-8 text; save the table as UTF-8");
        first_cells_.push_back(cell_value(first));
    } else if (keep_first_) {
        first_cells_.push_back(cell_value(first));
    }
    for (std::int32_t c = shift; c < width_ && settings_.keep_cells; ++c)
        if (auto failure = keep(cells_[static_cast<std::size_t>(c)]))
            return failure;
    for (std::int32_t c = shift; c < width_ && !settings_.keep_cells; ++c) {
        double value = 0.0;
        if (auto failure = number(cells_[static_cast<std::size_t>(c)], c == 0, value))
            return failure;
        row[static_cast<std::size_t>(c - shift)] = value;
    }
    end_row();
    return std::nullopt;
}

// The common record, stored without splitting it into cells: plain
// decimals under the table's mark (the site name first, quoted or not,
// when the first column names the sites), the right number of them. Any other record
// (quotes, gaps, names, other marks, exponents, long numbers, a wrong
// count, a full table) takes the general road, which reads it the same
// way and finds its faults.
bool TableParser::plain_record()
{
    if (rows_ >= destination_.max_rows)
        return false;
    const bool blanks = separator_ == Separator::blanks;
    const char sep = separator_char(separator_);
    // A mark the table has decided on, that is not its separator.
    char mark = '\0';
    if (mark_.mark == DecimalMark::point)
        mark = '.';
    else if (mark_.mark == DecimalMark::comma && separator_ != Separator::comma)
        mark = ',';
    const std::int32_t shift = named_ ? 1 : 0;
    double* const row = row_at_hand();
    const char* p = record_.data();
    const char* const end = p + record_.size();
    std::string_view first;
    std::int32_t c = 0;
    for (;; ++c) {
        while (p < end && is_padding(*p, separator_))
            ++p;
        if (blanks && p == end)
            break;
        if (c == width_)
            return false;
        const char* stop;
        if (c == 0 && named_ && *p == '"') {
            // A quoted name as write.csv() writes it: no quote inside, no
            // backslash before its closing quote (which could escape it).
            const char* const open = p;
            const void* at = std::memchr(open + 1, '"', static_cast<std::size_t>(end - open - 1));
            if (at == nullptr)
                return false;
            const char* const close = static_cast<const char*>(at);
            if (close[-1] == '\\' || (close + 1 < end && close[1] == '"'))
                return false;
            first = std::string_view(open + 1, static_cast<std::size_t>(close - open - 1));
            if (first.empty() || is_gap(first) || !is_utf8(first))
                return false;
            stop = close + 1;
            if (!blanks)
                while (stop < end && is_padding(*stop, separator_))
                    ++stop;
            if (stop < end && (blanks ? !is_padding(*stop, separator_) : *stop != sep))
                return false;
        } else if (c == 0 && named_) {
            if (blanks) {
                stop = p;
                while (stop < end && !is_padding(*stop, separator_))
                    ++stop;
            } else {
                const void* at = std::memchr(p, sep, static_cast<std::size_t>(end - p));
                stop = at != nullptr ? static_cast<const char*>(at) : end;
            }
            const char* last = stop;
            while (last > p && is_padding(last[-1], separator_))
                --last;
            first = std::string_view(p, static_cast<std::size_t>(last - p));
            if (first.empty() || first.front() == '"' || is_gap(first) || !is_utf8(first))
                return false;
        } else {
            stop = read_exact_plain(p, end, mark, row[c - shift]);
            if (stop == nullptr)
                return false;
            if (c == 0)
                first = std::string_view(p, static_cast<std::size_t>(stop - p));
            if (!blanks)
                while (stop < end && is_padding(*stop, separator_))
                    ++stop;
            if (stop < end && (blanks ? !is_padding(*stop, separator_) : *stop != sep))
                return false;
        }
        if (stop == end) {
            ++c;
            break;
        }
        p = stop + 1;
    }
    if (c != width_)
        return false;
    if (named_ || keep_first_)
        first_cells_.emplace_back(first);
    end_row();
    return true;
}

std::optional<Problem> read_stretch(TableParser& parser, LineReader& lines, const std::string& file,
                                    const Stretch& stretch)
{
    std::string_view line;
    while (!(stretch.head && parser.settled()) && lines.line_number() < stretch.last_line && lines.next(line))
        if (auto failure = parser.line(line, lines.line_number()))
            return failure;
    if (lines.error() != 0)
        return file_failure(file, "cannot read", lines.error());
    return parser.finish();
}

std::optional<Problem> put_together(TableParser& head, std::vector<TablePiece>& pieces, LabelledTable& table)
{
    table = LabelledTable{};
    MarkDecision mark = head.mark();
    for (const TablePiece& piece : pieces) {
        if (!piece.parser)
            break; // after a failure
        const std::optional<MarkDecision>& own = piece.parser->own_mark();
        const MarkDecision before = mark;
        if (own && mark.mark == DecimalMark::undecided)
            mark = *own;
        else if (own && own->mark != mark.mark)
            return head.other_mark(*own, mark);
        // A number refused against the piece's own decision, which an
        // earlier piece made the same way first: refused against that one.
        const std::optional<MarkDecision>& refused = piece.parser->refused_against_own();
        if (piece.failure && refused && before.mark != DecimalMark::undecided)
            return head.other_mark(*refused, before);
        if (piece.failure)
            return piece.failure;
    }
    head.put_layout(table);
    head.put_names(table);
    table.decimal = mark.mark;
    table.rows = pieces.empty() ? head.rows() : pieces.back().parser->rows();
    std::vector<std::string>* first_column = table.first_column_header.empty() ? nullptr : &table.first_column;
    head.move_rows(table, first_column);
    for (TablePiece& piece : pieces)
        piece.parser->move_rows(table, first_column);
    return std::nullopt;
}

std::optional<Problem> read_labelled_table(LineReader& lines, const std::string& file, const TableSettings& settings,
                                           const NumberDestination& destination, LabelledTable& table)
{
    table = LabelledTable{};
    TableParser head(file, settings, destination);
    if (auto failure = read_stretch(head, lines, file, Stretch{true}))
        return failure;
    std::vector<TablePiece> pieces(1);
    TablePiece& rest = pieces.front();
    rest.failure = read_stretch(rest.parser.emplace(head.continuation(destination, head.rows())), lines, file, {});
    return put_together(head, pieces, table);
}

} // namespace species_scores
