// The singular value decomposition of a small square matrix, the one step
// of the analysis left to a library: a two-sided Jacobi method, whose
// plane rotations involve no sum whose order depends on the processor.
#pragma once

#include <cstdint>
#include <vector>

namespace species_scores {

struct SmallSvd {
    std::vector<double> values; // decreasing
    std::vector<double> right; // side x side, column by column: the right vectors
};

// m is side x side, column by column.
SmallSvd small_svd(const std::vector<double>& m, std::int32_t side);

} // namespace species_scores
