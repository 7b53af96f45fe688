// Work storage for tests, on the heap (it is several megabytes), filled
// from column vectors.
#pragma once

#include <memory>
#include <vector>

#include "core/work_storage.h"

namespace test_support {

// Each inner vector is one column. The sizes are taken as given, so columns and rows have to fit
// the capacity of WorkStorage.
inline std::unique_ptr<species_scores::WorkStorage> make_storage(const std::vector<std::vector<double>>& species,
                                                                  const std::vector<std::vector<double>>& fitted)
{
    using namespace species_scores;
    auto w = std::make_unique<WorkStorage>();
    w->p = static_cast<std::int32_t>(species.size());
    w->m = static_cast<std::int32_t>(fitted.size());
    // The first species column decides n, then the first fitted one, else 0. Other columns are
    // copied at their own length, so they should match it.
    w->n = static_cast<std::int32_t>(!species.empty() ? species[0].size() : !fitted.empty() ? fitted[0].size() : 0);
    for (std::size_t j = 0; j < species.size(); ++j)
        for (std::size_t i = 0; i < species[j].size(); ++i)
            w->mat1[at(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), nmax)] = species[j][i];
    for (std::size_t k = 0; k < fitted.size(); ++k)
        for (std::size_t i = 0; i < fitted[k].size(); ++i)
            w->mat2[at(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(k + 1), nmax)] = fitted[k][i];
    return w;
}

} // namespace test_support
