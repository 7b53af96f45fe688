// The explanatory table as the columns of a regression: numeric variables
// as they are, factors as indicator columns of every level but the first
// (treatment coding), levels in byte order of their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/explanatory_column.h"

namespace species_scores {

// A variable of the model and its columns in the design.
struct Term {
    std::string name;
    bool factor = false;
    bool condition = false; // partialled out, not a constraint
    std::vector<std::int32_t> columns;
    std::vector<std::string> levels; // a factor's, the reference first
    std::vector<std::int32_t> codes; // a factor's level of each site, from 0
};

struct DesignMatrix {
    std::int32_t n = 0, q = 0;
    std::int32_t conditions = 0; // the first columns, those of the condition terms
    std::vector<double> x; // n x q, column by column
    std::vector<std::string> names; // a variable's name, or "factor:level"
    std::vector<std::int32_t> term_of; // the term of each column
    std::vector<Term> terms;
};

// A column that cannot explain anything, or that explains everything.
struct DesignFailure {
    std::string column;
    std::string text;
    bool every_site = false; // a factor with a level for every site
};

// The first `conditions` columns are the conditions of a partial RDA.
std::optional<DesignFailure> build_design(const std::vector<ExplanatoryColumn>& columns, std::int32_t n,
                                          DesignMatrix& design, std::size_t conditions = 0);

} // namespace species_scores
