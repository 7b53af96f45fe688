/*
 * Scales the rows of a column-major table in place. Each row is read whole, for its sum and its
 * checks, before a cell of it is written, so a refused row stays as it was while other rows are
 * still transformed. Threads work on separate ranges of rows and write refusals to separate slots,
 * which are then searched in row order.
 */
#include "rda/transform.h"

#include <cmath>
#include <vector>

#include "system/parallel.h"

namespace species_scores {

std::optional<TransformFailure> transform_rows(double* y, std::int64_t ld, std::int32_t n, std::int32_t p,
                                               Transform transform, int threads)
{
    if (transform == Transform::none)
        return std::nullopt;
    // The first row refused, whichever thread finds it.
    std::vector<std::optional<TransformFailure>> refused(static_cast<std::size_t>(n));
    split_range(n, threads, 64, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t i = first; i < last; ++i) {
            double* row = y + i;
            double sum = 0.0;
            bool negative = false;
            for (std::int64_t j = 0; j < p; ++j) {
                const double v = row[j * ld];
                negative = negative || v < 0;
                sum = sum + (transform == Transform::hellinger ? v : v * v);
            }
            auto& failure = refused[static_cast<std::size_t>(i)];
            if (transform == Transform::hellinger && negative) {
                failure = TransformFailure{static_cast<std::int32_t>(i + 1),
                                           "a negative abundance, which the Hellinger transform cannot take"};
                continue;
            }
            // Negated so that a NaN sum, for which sum > 0 is false, is refused as well.
            if (!(sum > 0)) {
                failure = TransformFailure{static_cast<std::int32_t>(i + 1),
                                           "a site whose abundances are all 0, which the transform cannot scale"};
                continue;
            }
            // Row 1, 3, 0 under hellinger has scale 4 and becomes 0.5, 0.866, 0; row 3, 4 under
            // chord has scale 5 and becomes 0.6, 0.8.
            const double scale = transform == Transform::hellinger ? sum : std::sqrt(sum);
            for (std::int64_t j = 0; j < p; ++j) {
                double& v = row[j * ld];
                v = transform == Transform::hellinger ? std::sqrt(v / scale) : v / scale;
            }
        }
    });
    for (auto& failure : refused)
        if (failure)
            return failure;
    return std::nullopt;
}

} // namespace species_scores
