// The check that two tables hold the same sites in the same order, shared
// by the front ends, which word the place as their users see it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace species_scores {

struct SiteMismatch {
    std::size_t row = 0; // the first row whose names differ, from 0
    bool same_names = false; // the same names in another order
};

// Nothing when the names agree row by row (the lists are of equal length).
std::optional<SiteMismatch> first_site_mismatch(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace species_scores
