/*
 * Turns one line of a table into cells whose text still points into that line, so the line must
 * outlive them. A separator comes from detect_separator, split_cells uses it to fill the caller's
 * vector, and cell_value makes an owned string of a cell when its doubled quotes have to go.
 * Offsets in cells and errors count bytes; column_of turns one into a character position. No state
 * is kept between calls.
 */
#include "cli/table_cells.h"

#include <cstdint>
#include <cstring>

namespace species_scores {

namespace {

char separator_char(Separator separator)
{
    return separator == Separator::tab ? '\t' : separator == Separator::comma ? ',' : ' ';
}

// The end of a quoted cell that opens at `open`: the position of its
// closing quote, or npos when the line ends first.
std::size_t closing_quote(std::string_view line, std::size_t open)
{
    // In "a""b" opening at 0, the quotes at 2 and 3 are a pair and are stepped over together, so
    // the result is 5.
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"')
            continue;
        if (i + 1 < line.size() && line[i + 1] == '"') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}

} // namespace

Separator detect_separator(std::string_view line)
{
    // A tab decides at once, even inside quotes; the quote state matters for commas only.
    if (line.find('\t') != std::string_view::npos)
        return Separator::tab;
    bool in_quotes = false;
    for (const char c : line) {
        // A doubled quote flips the state twice and so leaves it as it was.
        if (c == '"')
            in_quotes = !in_quotes;
        else if (c == ',' && !in_quotes)
            return Separator::comma;
    }
    return Separator::blanks;
}

std::string cell_value(const Cell& cell)
{
    // An unquoted cell keeps its quotes as they stand: 5" remains 5".
    if (!cell.quoted || cell.text.find('"') == std::string_view::npos)
        return std::string(cell.text);
    std::string value;
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        value += cell.text[i];
        if (cell.text[i] == '"')
            ++i; // the second of a doubled quote
    }
    return value;
}

std::optional<CellError> split_cells(std::string_view line, Separator separator, std::vector<Cell>& cells)
{
    // On an error the cells before the faulty one stay in the vector.
    cells.clear();
    const char sep = separator_char(separator);
    const bool blanks = separator == Separator::blanks;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && is_padding(line[pos], separator))
            ++pos;
        // Trailing blanks make no cell here, and a blank line gives none. With a tab or comma the
        // loop goes on instead, so "a," yields "a" and an empty cell, and an empty line yields one
        // empty cell.
        if (blanks && pos == line.size())
            return std::nullopt;
        Cell cell;
        cell.offset = pos;
        std::size_t after; // the first position after the cell and its padding
        if (pos < line.size() && line[pos] == '"') {
            const std::size_t close = closing_quote(line, pos);
            if (close == std::string_view::npos)
                return CellError{pos, "a quote that is not closed on its line"};
            cell.text = line.substr(pos + 1, close - pos - 1);
            cell.quoted = true;
            after = close + 1;
            if (blanks) {
                // With blanks as separator, the character after the closing quote must already be
                // one; skipping padding first would let "a" b and "a"b look alike.
                if (after < line.size() && line[after] != ' ' && line[after] != '\t')
                    return CellError{after, "text after a closing quote"};
            } else {
                while (after < line.size() && is_padding(line[after], separator))
                    ++after;
                if (after < line.size() && line[after] != sep)
                    return CellError{after, "text after a closing quote"};
            }
        } else {
            std::size_t stop = pos;
            if (blanks) {
                while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t')
                    ++stop;
            } else {
                // An unquoted cell runs to the next separator whatever lies between, so a quote in
                // its middle is plain text.
                const void* at = std::memchr(line.data() + pos, sep, line.size() - pos);
                stop = at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data()) : line.size();
            }
            // Padding before the separator is cut from the text only; `after` stays at the
            // separator, from which the next cell is found.
            std::size_t last = stop;
            while (last > pos && is_padding(line[last - 1], separator))
                --last;
            cell.text = line.substr(pos, last - pos);
            after = stop;
        }
        cells.push_back(cell);
        if (after >= line.size())
            return std::nullopt;
        // In blanks mode this passes one blank, and the padding loop above takes the rest of the
        // run.
        pos = after + 1; // past the separator
    }
}

std::size_t column_of(std::string_view line, std::size_t offset)
{
    std::size_t column = 1;
    // Continuation bytes (10xxxxxx) add no column. In "é,x" the x is at byte 3 but in column 3, as
    // é takes two bytes. An offset past the end gives the column after the last character.
    for (std::size_t i = 0; i < offset && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++column;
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
            // Lead bytes C0 and C1 are refused by the range above, so two-byte forms need no
            // overlong test later.
            more = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= text.size())
                return false;
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: ED A0 80 gives D, then 360, then D800 in
            // hexadecimal, a surrogate, refused below.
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
