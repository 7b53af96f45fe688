// The unconstrained axes of an RDA (vegan's CA part): the eigenvalues of
// what the conditions and the constraints leave of the centred species
// table, E = (I - Q Q') Y_c, through the smaller of the two cross-products,
// E E' (sites) or E'E (species). Every sum is in a fixed order, so the
// eigenvalues are the same bits for any thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "rda/rda.h"

namespace species_scores {

// The residual eigenvalues (variances, divisor n - 1), decreasing, those
// of at least sqrt(epsilon) of the first; at most `most` of them (0: all).
// y is the species table as the RDA had it, n x p with leading dimension
// ld. Fails only for want of memory (std::bad_alloc).
std::vector<double> residual_eigenvalues(const double* y, std::int64_t ld, std::int32_t n, std::int32_t p,
                                         const RdaResult& rda, std::int32_t most, int threads);

} // namespace species_scores
