// The number in a table cell, by the free-format reader's own number forms
// and conversion, so that a value gives the same bits in both front ends.
#pragma once

#include "cli/table_cells.h"

namespace species_scores {

// The value of a cell that holds one number and nothing else. A cell that
// is not quoted must lie in its line, so that the character after it (a
// separator or the line end) can be read.
bool cell_number(const Cell& cell, double& value);

} // namespace species_scores
