// What the command line asks of its tables beyond their own rules: the
// species table and the other one (the fitted site scores or the
// explanatory variables) hold the same sites in the same order, and
// column names differ.
#pragma once

#include <optional>
#include <string>

#include "table/labelled_table.h"
#include "system/problem.h"

namespace species_scores {

// A file as messages name it: "standard input" for "-".
std::string display_name(const std::string& path);

struct TablePair {
    const LabelledTable& species;
    std::string species_file; // display names
    const LabelledTable& other;
    std::string other_file;
    const char* other_role; // "fitted" or "env", as the options name it
};

// Tables whose site counts differ; the hint when a first line read as data
// may be a header.
Problem different_counts(const TablePair& tables);

// The same sites in the same order, where both name them; a first column
// of the other's site names read as numbers is pointed out.
std::optional<Problem> check_sites(const TablePair& tables);

// Column names must differ, as read.csv(row.names = 1) needs them to.
std::optional<Problem> check_unique_names(const std::string& file, const LabelledTable& table, const char* what);

} // namespace species_scores
