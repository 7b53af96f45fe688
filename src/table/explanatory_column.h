// A column of the explanatory variables as a front end hands it over:
// a numeric variable's values, or a factor's texts, one a site.
#pragma once

#include <string>
#include <vector>

namespace species_scores {

struct ExplanatoryColumn {
    std::string name;
    bool factor = false;
    std::vector<double> values; // a numeric variable's n values
    std::vector<std::string> texts; // a factor's n texts
    bool from_quotes = false; // a factor because every cell is quoted
};

} // namespace species_scores
