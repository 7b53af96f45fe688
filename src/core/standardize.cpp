#include "core/standardize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "system/cpu_kernel.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

// The running sums: one pass over G columns side by side: each column's running sum
// and sum of squares, site by site. The columns' sums are independent, so
// they proceed together; each is still built from site 1 to site n.
template <int G>
void running_sums(double* const* x, std::int32_t n, double* sum, double* sumsq)
{
    for (int g = 0; g < G; ++g)
        sum[g] = 0.0, sumsq[g] = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        for (int g = 0; g < G; ++g) {
            const double v = x[g][i];
            sum[g] = sum[g] + v;
            sumsq[g] = sumsq[g] + v * v;
        }
    }
}

// Centring and scaling: the difference first, then the quotient by the
// standard deviation itself. Each site on its own, so wider vectors serve
// where the processor has them: the same loop, built for each kernel.
void centre_and_scale_baseline(double* x, std::int32_t n, double mean, double sd)
{
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = (x[i] - mean) / sd;
}

SPECIES_SCORES_AVX2 void centre_and_scale_avx2(double* x, std::int32_t n, double mean, double sd)
{
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = (x[i] - mean) / sd;
}

void centre_and_scale(double* x, std::int32_t n, double mean, double sd)
{
    if (cpu_kernel() == CpuKernel::avx2)
        centre_and_scale_avx2(x, n, mean, sd);
    else
        centre_and_scale_baseline(x, n, mean, sd);
}

// The statistics from the sums, then the column centred and scaled.
ColumnStatistics finish_column(double* x, std::int32_t n, double fn, double fn1, double sum, double sumsq)
{
    // The mean.
    const double mean = sum / fn;
    // ss = sumsq - (sum*sum)/fn; the mean is not used.
    const double ss = sumsq - (sum * sum) / fn;
    // sd = sqrt(ss / fn1). A negative ss (a constant column, through the
    // rounding of the single-pass formula) has no spread: sd is 0.
    const double quotient = ss / fn1;
    const double sd = ss < 0.0 ? 0.0 : std::sqrt(quotient);
    // Centre and scale, or zeros when sd is not greater than zero
    // (a not-a-number included).
    if (sd > 0.0) {
        centre_and_scale(x, n, mean, sd);
    } else {
        for (std::int32_t i = 0; i < n; ++i)
            x[i] = 0.0;
    }
    return {mean, sd, ss};
}

constexpr int group = 4;

// Standardizes columns 1..count of a matrix, handing each column's
// statistics, in column order, to `take`.
template <class Take>
void standardize_columns(double* mat, std::int32_t ld, std::int32_t count, std::int32_t n, double fn, double fn1,
                         Take take)
{
    std::int32_t c = 1;
    for (; c + group - 1 <= count; c += group) {
        double* x[group];
        for (int g = 0; g < group; ++g)
            x[g] = &mat[at(1, c + g, ld)];
        double sum[group], sumsq[group];
        running_sums<group>(x, n, sum, sumsq);
        for (int g = 0; g < group; ++g)
            take(c + g, finish_column(x[g], n, fn, fn1, sum[g], sumsq[g]));
    }
    for (; c <= count; ++c) {
        double* x = &mat[at(1, c, ld)];
        double sum, sumsq;
        running_sums<1>(&x, n, &sum, &sumsq);
        take(c, finish_column(x, n, fn, fn1, sum, sumsq));
    }
}

} // namespace

ColumnStatistics standardize_column(double* x, std::int32_t n, double fn, double fn1)
{
    double sum, sumsq;
    running_sums<1>(&x, n, &sum, &sumsq);
    return finish_column(x, n, fn, fn1, sum, sumsq);
}

void standardize(WorkStorage& w, int threads)
{
    w.fn = static_cast<double>(w.n);
    // n - 1 as a count, widened so that the smallest count cannot overflow.
    w.fn1 = static_cast<double>(static_cast<std::int64_t>(w.n) - 1);
    w.fp = static_cast<float>(w.p);
    w.sstot = 0.0;
    // The columns go to the threads in runs; sstot then takes each species
    // column's ss in column order.
    std::vector<double> ss(static_cast<std::size_t>(std::max(w.p, 0)));
    const auto split = [&](double* mat, std::int32_t count, auto take) {
        const int parts = threads_for(std::int64_t{w.n} * count, threads, least_values_per_thread);
        split_range(count, parts, group, [&](std::int64_t first, std::int64_t last) {
            standardize_columns(mat + static_cast<std::size_t>(first) * static_cast<std::size_t>(w.ld_sites),
                                w.ld_sites, static_cast<std::int32_t>(last - first), w.n, w.fn, w.fn1,
                                [&](std::int32_t c, const ColumnStatistics& s) {
                                    take(static_cast<std::int32_t>(first) + c, s);
                                });
        });
    };
    split(w.mat1, w.p, [&](std::int32_t j, const ColumnStatistics& s) {
        w.ybar[j - 1] = s.mean;
        w.sy[j - 1] = s.sd;
        ss[static_cast<std::size_t>(j - 1)] = s.ss;
    });
    split(w.mat2, w.m, [&](std::int32_t k, const ColumnStatistics& s) {
        w.zbar[k - 1] = s.mean;
        w.sz[k - 1] = s.sd;
    });
    for (const double column_ss : ss)
        w.sstot = w.sstot + column_ss;
}

} // namespace species_scores
