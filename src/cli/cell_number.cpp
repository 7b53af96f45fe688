#include "cli/cell_number.h"

#include "io/number_scan.h"
#include "io/plain_decimal.h"
#include "io/text_cursor.h"

namespace species_scores {

bool cell_number(const Cell& cell, double& value)
{
    const std::string_view text = cell.text;
    if (text.empty())
        return false;
    const char* const end = text.data() + text.size();
    // The short road, as the reader takes it: the character after an
    // unquoted cell is a separator or the line end.
    if (!cell.quoted) {
        const char* const stop = scan_plain_decimal(text.data(), end + 1, value);
        if (stop == end)
            return true;
    }
    // The general road: the whole cell must be one number, without a
    // repeat count and not a null value.
    TextCursor cursor(text);
    ScannedNumber number;
    if (scan_number(cursor, false, number) || number.null || number.repeat != 0 || !cursor.at_end())
        return false;
    value = number.value;
    return true;
}

} // namespace species_scores
