// Where a table of a request came from, for the messages that point into
// it: its name as the user gave it, and the line of each site when it was
// read from a file (the command line) rather than handed over (R).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/problem.h"

namespace species_scores {

struct TableOrigin {
    std::string name;
    std::vector<std::int64_t> site_lines; // from 1; empty when there are no lines
};

// A fault at site `row` (from 1) of the table: at its line, or "row N".
inline Problem problem_at_site(const TableOrigin& origin, std::int32_t row, const std::string& text)
{
    const auto index = static_cast<std::size_t>(row - 1);
    if (index < origin.site_lines.size())
        return bad_input_at(origin.name, origin.site_lines[index], 0, text);
    if (origin.site_lines.empty())
        return bad_input(origin.name, "row " + std::to_string(row) + ": " + text);
    return bad_input(origin.name, text);
}

} // namespace species_scores
