// Column standardization: every column of both matrices centred on its mean
// and divided by its standard deviation, in place.
#pragma once

#include <cstdint>

#include "core/work_storage.h"

namespace species_scores {

struct ColumnStatistics {
    double mean;
    double sd;
    double ss; // sum of squares of deviations, by the single-pass formula
};

// Standardizes one column of n values; fn is n and fn1 is n - 1 as doubles.
ColumnStatistics standardize_column(double* x, std::int32_t n, double fn, double fn1);

// Standardizes mat1 (species) and mat2 (fitted site scores) and sets ybar,
// sy, zbar, sz, sstot, fn, fn1 and fp; runs of columns go to up to
// `threads` threads when there are enough values to repay them.
void standardize(WorkStorage& w, int threads = 1);

// The values n x columns below which a thread is not worth starting:
// about a millisecond of work (the dialogue's full capacity stays on one).
inline constexpr std::int64_t least_values_per_thread = std::int64_t{1} << 20;

} // namespace species_scores
