// The table of explanatory variables as the RDA takes it: a column is a
// factor when its first data cell is a name, when every one of its cells
// is quoted (R writes factors and texts in quotes, numbers never), or when
// the user names it in --factor; a numeric variable otherwise, or when the
// user names it in --numeric. A gap anywhere is refused with its place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "table/labelled_table.h"
#include "system/problem.h"
#include "table/explanatory_column.h"

namespace species_scores {

// A first column whose texts are the species table's site names, in
// order, holds the site names (pandas writes a named index so); it is
// taken out of the variables.
void take_site_names_from_first_column(LabelledTable& env, const std::vector<std::string>& species_sites);

// The names of the table's columns: its header's, else R's V1, V2, ...
std::vector<std::string> explanatory_names(const LabelledTable& env);

std::optional<Problem> explanatory_columns(const LabelledTable& env, const std::string& file,
                                           const std::vector<std::string>& factors,
                                           std::vector<ExplanatoryColumn>& columns,
                                           const std::vector<std::string>& numerics = {});

} // namespace species_scores
