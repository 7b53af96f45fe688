/*
 * Cuts one record of a table into cells and answers questions about its text. detect_separator()
 * picks the separator that split_cells() and is_empty_record() are then given. split_cells()
 * yields views into the record, so the record must outlive its cells, and leaves doubled or
 * escaped quotes as they stand; cell_value() resolves them in a copy. Errors carry a byte offset,
 * which column_of() can turn into a column for a message.
 */
#include "table/table_cells.h"

#include <cstdint>
#include <cstring>

namespace species_scores {

namespace {

// Whether position i of a record ends a cell: a separator (any blank in a
// blank-separated table) or the end of the record's line.
bool ends_cell(std::string_view record, std::size_t i, Separator separator)
{
    // A position past the end counts as an end, so closing_quote() may ask about i + 2 without a
    // check of its own.
    if (i >= record.size() || record[i] == '\n')
        return true;
    if (separator == Separator::blanks)
        return record[i] == ' ' || record[i] == '\t';
    return record[i] == separator_char(separator);
}

// The closing quote of a quoted cell that opens at `open`, or npos when
// the record ends first. Inside, "" stands for a quote, and so does \"
// unless a separator or the line end follows it (then the backslash is
// text and the quote closes the cell, as in "C:\").
std::size_t closing_quote(std::string_view record, std::size_t open, Separator separator)
{
    for (std::size_t i = open + 1; i < record.size(); ++i) {
        if (record[i] == '\\' && i + 1 < record.size() && record[i + 1] == '"' && !ends_cell(record, i + 2, separator)) {
            ++i;
            continue;
        }
        if (record[i] != '"')
            continue;
        // In "a""b" the quote at 2 pairs with the one at 3, both are passed over, and the cell
        // closes at 5.
        if (i + 1 < record.size() && record[i + 1] == '"') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}

} // namespace

char separator_char(Separator separator)
{
    switch (separator) {
    case Separator::tab: return '\t';
    case Separator::semicolon: return ';';
    case Separator::comma: return ',';
    case Separator::blanks: return ' ';
    }
    return ' ';
}

// Separators inside quotes do not count. A tab outside them wins at once, even after commas. A
// semicolon beats a comma wherever they stand, because the comma may then be a decimal mark:
// "1,5;2,5" is separated by semicolons. A line with none of the three is taken as blank-separated.
Separator detect_separator(std::string_view line)
{
    bool in_quotes = false, semicolon = false, comma = false;
    for (const char c : line) {
        if (c == '"')
            in_quotes = !in_quotes;
        else if (in_quotes)
            continue;
        else if (c == '\t')
            return Separator::tab;
        else if (c == ';')
            semicolon = true;
        else if (c == ',')
            comma = true;
    }
    return semicolon ? Separator::semicolon : comma ? Separator::comma : Separator::blanks;
}

// A record of separators alone, such as ";;" in a semicolon table, is empty, and so is one without
// characters; a pair of quotes makes it not empty.
bool is_empty_record(std::string_view record, Separator separator)
{
    const char sep = separator_char(separator);
    for (const char c : record)
        if (c != ' ' && c != '\t' && c != sep)
            return false;
    return true;
}

std::string cell_value(const Cell& cell)
{
    if (!cell.quoted || cell.text.find('"') == std::string_view::npos)
        return std::string(cell.text);
    // Every quote inside a closed cell is the second of "" or of \".
    std::string value;
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        const char c = cell.text[i];
        // Both a""b and a\"b give a"b; a backslash before any other character is kept.
        if ((c == '"' || c == '\\') && i + 1 < cell.text.size() && cell.text[i + 1] == '"') {
            value += '"';
            ++i;
        } else {
            value += c;
        }
    }
    return value;
}

// Padding around a cell is dropped, but cell.offset still counts from the start of the record. On
// an error, cells holds those cut before it.
std::optional<CellError> split_cells(std::string_view record, Separator separator, std::vector<Cell>& cells)
{
    cells.clear();
    const char sep = separator_char(separator);
    const bool blanks = separator == Separator::blanks;
    std::size_t pos = 0;
    for (;;) {
        while (pos < record.size() && is_padding(record[pos], separator))
            ++pos;
        // Blanks at the end of a blank-separated record open no further cell, so "1 2 " has two
        // cells. With a comma, "1,2," goes on and gets an empty third one.
        if (blanks && pos == record.size())
            return std::nullopt;
        Cell cell;
        cell.offset = pos;
        std::size_t after; // the first position after the cell and its padding
        if (pos < record.size() && record[pos] == '"') {
            const std::size_t close = closing_quote(record, pos, separator);
            if (close == std::string_view::npos)
                return CellError{pos, "a quote that is not closed", true};
            cell.text = record.substr(pos + 1, close - pos - 1);
            cell.quoted = true;
            after = close + 1;
            // In a blank-separated table the blank after the quote is itself the separator, so it
            // is tested but not skipped. Elsewhere padding may stand between the quote and the
            // separator.
            if (blanks) {
                if (after < record.size() && record[after] != ' ' && record[after] != '\t')
                    return CellError{after, "text after a closing quote"};
            } else {
                while (after < record.size() && is_padding(record[after], separator))
                    ++after;
                if (after < record.size() && record[after] != sep)
                    return CellError{after, "text after a closing quote"};
            }
        } else {
            std::size_t stop = pos;
            if (blanks) {
                while (stop < record.size() && record[stop] != ' ' && record[stop] != '\t')
                    ++stop;
            } else {
                // The search takes the next separator without regard to quotes: only a quote at
                // the start of a cell protects a separator.
                const void* at = std::memchr(record.data() + pos, sep, record.size() - pos);
                stop = at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - record.data())
                                     : record.size();
            }
            std::size_t last = stop;
            while (last > pos && is_padding(record[last - 1], separator))
                --last;
            cell.text = record.substr(pos, last - pos);
            after = stop;
        }
        cells.push_back(cell);
        if (after >= record.size())
            return std::nullopt;
        pos = after + 1; // past the separator
    }
}

// Counts characters, not bytes, from 1: UTF-8 continuation bytes add nothing, so the x in "é,x",
// at offset 3, is in column 3. A line feed inside a quoted cell starts the count again, which
// gives the column within the file's own line.
std::size_t column_of(std::string_view record, std::size_t offset)
{
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < record.size(); ++i) {
        if (record[i] == '\n')
            column = 1;
        else if ((static_cast<unsigned char>(record[i]) & 0xC0) != 0x80)
            ++column;
    }
    return column;
}

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // The lead byte gives the number of bytes to follow and the top bits of the code. For
            // C3 A9 code starts at 3, and the second byte makes it E9. Leads C0 and C1 are refused
            // outright, which is why the test for overlong forms below needs no case for two
            // bytes.
            more = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            // A text that breaks off inside a character is not valid, so a piece cut at an
            // arbitrary byte can fail here.
            if (i + k >= text.size())
                return false;
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

} // namespace species_scores
