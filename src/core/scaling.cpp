#include "core/scaling.h"

#include <cmath>

namespace species_scores {

void scale_scores(WorkStorage& w, Source source)
{
    // The same root for every element: taking it once changes no bit.
    const double root_sstot = std::sqrt(w.sstot);
    // Source 3: sqrt(fp * fn), fp widened first, rounded once.
    const double factor = std::sqrt(static_cast<double>(w.fp) * w.fn);
    for (std::int32_t i = 1; i <= w.p; ++i) {
        const double sy = w.sy[i - 1];
        for (std::int32_t k = 1; k <= w.m; ++k) {
            double& c = w.corr[at(i, k, w.ld_species)];
            const double sz = w.sz[k - 1];
            const double r = c;
            switch (source) {
            case Source::rda: c = (r * sy) / sz; break;
            case Source::canoco3: c = ((r * sy) * w.fn) / (root_sstot * sz); break;
            case Source::canoco4: c = ((r * sy) * factor) / (root_sstot * sz); break;
            }
        }
    }
}

} // namespace species_scores
