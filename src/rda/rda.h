// The redundancy analysis: the species table regressed on the explanatory
// variables, and the fitted values decomposed into axes. Every sum over
// sites or species is a loop of ours in a fixed order, so the results are
// the same bits for any thread count; only the decomposition of a small
// square matrix is left to a library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace species_scores {

// The tolerance of the decomposition of the explanatory variables, R's.
inline constexpr double alias_tolerance = 1e-7;

struct RdaInput {
    // The species table (after any transform), n x p with leading dimension ld.
    const double* y = nullptr;
    std::int64_t ld = 0;
    std::int32_t n = 0, p = 0;
    // The explanatory columns, n x q, column by column, not centred.
    std::vector<double> x;
    std::int32_t q = 0;
};

struct RdaResult {
    std::int32_t rank = 0;
    std::vector<std::int32_t> used; // the explanatory columns kept, in the order used
    std::vector<std::int32_t> left_out; // those that are linear combinations of the ones before
    double total_variance = 0.0; // the sum of the species variances, divisor n - 1
    double constrained_variance = 0.0; // the sum of the eigenvalues
    std::vector<double> eigenvalues; // the k axes kept
    std::int32_t axes = 0; // k
    std::vector<double> site_scores; // n x k: the fitted values on the axes
    std::vector<double> species_axes; // p x k: unit columns
    std::vector<double> centred_x; // n x q, the explanatory columns centred
};

// Fails only for want of memory (std::bad_alloc).
RdaResult compute_rda(const RdaInput& input, int threads);

// The biplot scores of a design column: its correlation with each axis's
// site scores.
std::vector<double> biplot_scores(const RdaResult& rda, std::int32_t n, std::int32_t column);

// The mean site scores on each axis of the sites whose code is `code`.
std::vector<double> centroid(const RdaResult& rda, std::int32_t n, const std::vector<std::int32_t>& codes,
                             std::int32_t code);

// Each of `columns` columns (leading dimension ld_from) less its mean, the
// sum in site order over n, into `to` (leading dimension n); with
// `squares`, the sum of the squares left of each column.
void centre_columns(const double* from, std::int64_t ld_from, double* to, std::int64_t n, std::int64_t columns,
                    double* squares, int threads);

// The correlation of centred column a with column b, n values each.
double correlation(const double* a, const double* b, std::int32_t n);

} // namespace species_scores
