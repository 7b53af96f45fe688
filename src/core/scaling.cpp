#include "core/scaling.h"

#include <cmath>

namespace species_scores {

void scale_scores(WorkStorage& w, std::int32_t isrc)
{
    // The same root for every element: taking it once changes no bit.
    const double root_sstot = std::sqrt(w.sstot);
    // Source 3: sqrt(fp * fn), fp widened first, rounded once.
    const double factor = std::sqrt(static_cast<double>(w.fp) * w.fn);
    for (std::int32_t i = 1; i <= w.p; ++i) {
        const double sy = w.sy[i - 1];
        for (std::int32_t k = 1; k <= w.m; ++k) {
            double& c = w.corr[at(i, k, pmax)];
            const double sz = w.sz[k - 1];
            const double r = c;
            if (isrc == 1)
                c = (r * sy) / sz;
            else if (isrc == 2)
                c = ((r * sy) * w.fn) / (root_sstot * sz);
            else
                c = ((r * sy) * factor) / (root_sstot * sz);
        }
    }
}

} // namespace species_scores
