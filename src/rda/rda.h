// The redundancy analysis: the species table regressed on the explanatory
// variables, and the fitted values decomposed into axes. Every sum over
// sites or species is a loop of ours in a fixed order, so the results are
// the same bits for any thread count; only the decomposition of a small
// square matrix is left to a library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rda/householder_qr.h"

namespace species_scores {

// The tolerance of the decomposition of the explanatory variables, R's.
inline constexpr double alias_tolerance = 1e-7;

struct RdaInput {
    // The species table (after any transform), n x p with leading dimension ld.
    const double* y = nullptr;
    std::int64_t ld = 0;
    std::int32_t n = 0, p = 0;
    // The explanatory columns, n x q, column by column, not centred: the
    // first `conditions` of them are the conditions of a partial RDA, whose
    // part of the species table and of the constraints is taken out first.
    std::vector<double> x;
    std::int32_t q = 0;
    std::int32_t conditions = 0;
};

struct RdaResult {
    // The columns below are numbered as in the input's x, conditions first.
    std::int32_t rank = 0; // of the constraints, given the conditions
    std::vector<std::int32_t> used; // the constraints kept, in the order used
    std::vector<std::int32_t> left_out; // those that are linear combinations of the columns before
    std::int32_t condition_rank = 0;
    std::vector<std::int32_t> conditions_used; // the condition columns kept, in order
    std::vector<std::int32_t> conditions_left_out;
    double total_variance = 0.0; // the sum of the species variances, divisor n - 1
    double conditional_variance = 0.0; // the part of it the conditions explain
    double constrained_variance = 0.0; // the sum of the eigenvalues
    double unconstrained_variance = 0.0; // total - conditional - constrained
    std::vector<double> eigenvalues; // the k axes kept
    std::int32_t axes = 0; // k
    // The constrained part only, in a partial RDA as without conditions.
    std::vector<double> site_scores; // n x k: the fitted values on the axes
    std::vector<double> species_axes; // p x k: unit columns
    std::vector<double> centred_x; // n x q, the explanatory columns centred (not freed of the conditions)
};

// Fails only for want of memory (std::bad_alloc).
RdaResult compute_rda(const RdaInput& input, int threads);

// compute_rda in its three steps, for species that come a chunk at a time
// (a genome scan) and are never held whole; the steps are compute_rda's
// own, so both give the same bits.
struct RdaDesign {
    HouseholderQr qr; // of the centred explanatory columns, conditions first
    RdaResult result; // the ranks, the columns used and left out, the centred columns
};
// 1. The explanatory columns of `input` (its species are not read).
RdaDesign decompose_design(const RdaInput& input);
// 2. Species columns 0 ... count - 1 of y (leading dimension ld, the
// design's n rows): each one's sum of squares about its mean, the part of
// it the conditions explain, and its `rank` values of C = Q1' Y_c into
// fitted + j * rank. Each column on its own: any split of the species
// into calls, and any thread count, gives the same values.
void project_species(const RdaDesign& design, const double* y, std::int64_t ld, std::int64_t count, double* squares,
                     double* conditional, double* fitted, int threads);
// 3. The RDA of p species from C (rank x p) and the sums of the species'
// squares and conditional squares, each added in species order.
RdaResult finish_rda(const RdaDesign& design, const std::vector<double>& fitted, std::int32_t p, double squares,
                     double conditional, int threads);

// The share of the total variance the constraints explain: in a partial
// RDA too, constrained / total (the conditional part stays in the total).
double r_squared(const RdaResult& rda);

// Ezekiel's adjustment, 1 - (1 - R2) (n - 1) / (n - 1 - rank). In a
// partial RDA that of the conditions and constraints together less that
// of the conditions alone:
//   adj(c + x, rank_c + rank_x) - adj(c, rank_c), c = conditional / total,
//   x = constrained / total,
// which without conditions is the plain adjustment. None when the model
// leaves no residual degree of freedom.
std::optional<double> adjusted_r_squared(const RdaResult& rda, std::int32_t n);

// The biplot scores of a design column: its correlation with each axis's
// site scores. The column is centred but not freed of the conditions: a
// partial RDA's biplot scores correlate the constraints as given.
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
