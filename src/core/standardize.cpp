#include "core/standardize.h"

#include <cmath>

namespace species_scores {

ColumnStatistics standardize_column(double* x, std::int32_t n, double fn, double fn1)
{
    // 1-2. One pass: running sum and sum of squares, site by site.
    double sum = 0.0;
    double sumsq = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        sum = sum + x[i];
        sumsq = sumsq + x[i] * x[i];
    }
    // 3. The mean.
    const double mean = sum / fn;
    // 4. ss = sumsq - (sum*sum)/fn; the mean is not used.
    const double ss = sumsq - (sum * sum) / fn;
    // 5. sd = sqrt(ss / fn1). A negative ss (a constant column, through the
    // rounding of the single-pass formula) has no spread: sd is 0.
    const double quotient = ss / fn1;
    const double sd = ss < 0.0 ? 0.0 : std::sqrt(quotient);
    // 7. Centre and scale, or zeros when sd is not greater than zero
    // (a not-a-number included).
    if (sd > 0.0) {
        for (std::int32_t i = 0; i < n; ++i)
            x[i] = (x[i] - mean) / sd;
    } else {
        for (std::int32_t i = 0; i < n; ++i)
            x[i] = 0.0;
    }
    return {mean, sd, ss};
}

void standardize(WorkStorage& w)
{
    w.fn = static_cast<double>(w.n);
    // n - 1 as a count, widened so that the smallest count cannot overflow.
    w.fn1 = static_cast<double>(static_cast<std::int64_t>(w.n) - 1);
    w.fp = static_cast<float>(w.p);
    w.sstot = 0.0;
    for (std::int32_t j = 1; j <= w.p; ++j) {
        const ColumnStatistics s = standardize_column(&w.mat1[at(1, j, nmax)], w.n, w.fn, w.fn1);
        w.ybar[j - 1] = s.mean;
        w.sy[j - 1] = s.sd;
        w.sstot = w.sstot + s.ss;
    }
    for (std::int32_t k = 1; k <= w.m; ++k) {
        const ColumnStatistics s = standardize_column(&w.mat2[at(1, k, nmax)], w.n, w.fn, w.fn1);
        w.zbar[k - 1] = s.mean;
        w.sz[k - 1] = s.sd;
    }
}

} // namespace species_scores
