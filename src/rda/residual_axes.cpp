#include "rda/residual_axes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "rda/householder_qr.h"
#include "rda/symmetric_eigen.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

// Species go through the projection in blocks of this many; a block's
// residual columns are then added to the sites' cross-products.
constexpr Index block = 64;

} // namespace

std::vector<double> residual_eigenvalues(const double* y, std::int64_t ld, std::int32_t n, std::int32_t p,
                                         const RdaResult& rda, std::int32_t most, int threads)
{
    const Index sites = n, species = p;
    // 1. The basis of the conditions and the constraints kept, as the
    // RDA took them.
    std::vector<std::int32_t> kept = rda.conditions_used;
    kept.insert(kept.end(), rda.used.begin(), rda.used.end());
    std::vector<double> x;
    for (const std::int32_t c : kept)
        x.insert(x.end(), rda.centred_x.begin() + c * sites, rda.centred_x.begin() + (c + 1) * sites);
    const HouseholderQr qr = householder_qr(std::move(x), n, static_cast<std::int32_t>(kept.size()), alias_tolerance);
    const Index r = qr.rank;
    // A species column centred and freed of the basis: Q'y, its first r
    // elements zeroed, Q back.
    auto residual = [&](Index j, double* e) {
        centre_columns(y + j * ld, ld, e, sites, 1, nullptr, 1);
        if (r == 0)
            return;
        apply_qt_column(qr, e);
        std::fill(e, e + r, 0.0);
        apply_q(qr, e, sites, 1, 1);
    };
    // 2. The smaller cross-product, each entry a sum in a fixed order:
    // over species, block by block, for the sites' E E'; over sites for
    // the species' E'E.
    const Index side = std::min(sites, species);
    std::vector<double> cross(static_cast<std::size_t>(side * side), 0.0);
    if (sites <= species) {
        std::vector<double> e(static_cast<std::size_t>(sites * block));
        for (Index first = 0; first < species; first += block) {
            const Index count = std::min(block, species - first);
            split_range(count, threads, 1, [&](std::int64_t from, std::int64_t to) {
                for (Index b = from; b < to; ++b)
                    residual(first + b, e.data() + b * sites);
            });
            split_range(sites, threads, 8, [&](std::int64_t from, std::int64_t to) {
                for (Index a = from; a < to; ++a)
                    for (Index c = 0; c <= a; ++c) {
                        double sum = cross[static_cast<std::size_t>(a + c * side)];
                        for (Index b = 0; b < count; ++b)
                            sum = sum + e[static_cast<std::size_t>(a + b * sites)] * e[static_cast<std::size_t>(c + b * sites)];
                        cross[static_cast<std::size_t>(a + c * side)] = sum;
                    }
            });
        }
    } else {
        std::vector<double> e(static_cast<std::size_t>(sites * species));
        split_range(species, threads, 1, [&](std::int64_t from, std::int64_t to) {
            for (Index j = from; j < to; ++j)
                residual(j, e.data() + j * sites);
        });
        split_range(species, threads, 1, [&](std::int64_t from, std::int64_t to) {
            for (Index a = from; a < to; ++a)
                for (Index c = 0; c <= a; ++c) {
                    double sum = 0.0;
                    const double* u = e.data() + a * sites;
                    const double* v = e.data() + c * sites;
                    for (Index i = 0; i < sites; ++i)
                        sum = sum + u[i] * v[i];
                    cross[static_cast<std::size_t>(a + c * side)] = sum;
                }
        });
    }
    // 3. Its eigenvalues as variances; those below sqrt(epsilon) of the
    // first are rounding, not axes.
    const SymmetricEigen eigen = symmetric_eigen(std::move(cross), static_cast<std::int32_t>(side), false, threads);
    const double divisor = static_cast<double>(n - 1);
    const double zero = std::sqrt(std::numeric_limits<double>::epsilon());
    std::vector<double> values;
    const double first = eigen.values.empty() ? 0.0 : eigen.values.front() / divisor;
    for (const double value : eigen.values) {
        const double lambda = value / divisor;
        if (!(lambda >= std::max(zero, zero * first)))
            break;
        if (most > 0 && static_cast<std::int32_t>(values.size()) == most)
            break;
        values.push_back(lambda);
    }
    return values;
}

} // namespace species_scores
