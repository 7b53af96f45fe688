// What a table cell holds: a number as R and pandas read numbers, a gap
// (empty, or a missing-value mark such as NA), or a name. A number gets
// the bits the dialogue's reader gives the same text.
#pragma once

#include <string_view>

namespace species_scores {

// The decimal mark of a table's numbers; undecided until a number with a
// mark decides it (only a semicolon table may have decimal commas).
enum class DecimalMark { undecided, point, comma };

enum class CellKind {
    number,
    gap,          // empty, NA, NaN, N/A, #N/A, Inf, -Inf, ., -, ? (any letter case)
    name,         // anything else
    out_of_range, // a number beyond the double range
    other_mark,   // a number whose decimal mark is not the table's
};

struct CellReading {
    CellKind kind;
    DecimalMark mark; // the mark the text carries, undecided for none
};

// Reads a cell's text (blanks around it ignored) under the table's mark;
// `value` is set for a number.
CellReading read_cell(std::string_view text, DecimalMark mark, double& value);

// Whether a cell's text is a gap: empty or a missing-value mark.
bool is_gap(std::string_view text);

// Whether a cell counts as a name in deciding a table's shape: neither a
// number nor a gap.
inline bool is_name(CellKind kind) { return kind == CellKind::name || kind == CellKind::other_mark; }

} // namespace species_scores
