/*
 * Compares two lists of site names row by row; at the first difference it sorts copies of both,
 * which tells B A against A B from truly different names.
 */
#include "table/site_names.h"

#include <algorithm>

namespace species_scores {

std::optional<SiteMismatch> first_site_mismatch(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const std::size_t rows = std::min(a.size(), b.size());
    for (std::size_t r = 0; r < rows; ++r) {
        if (a[r] == b[r])
            continue;
        std::vector<std::string> x = a, y = b;
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        return SiteMismatch{r, x == y};
    }
    return std::nullopt;
}

} // namespace species_scores
