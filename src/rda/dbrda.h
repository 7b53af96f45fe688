// The distance-based redundancy analysis of a matrix of distances between
// sites (McArdle & Anderson 2001), as R's vegan computes it (dbrda): Gower's
// centred matrix G = -1/2 H D^2 H, its part fitted by the explanatory
// columns, H_X G H_X, and the residual part, each decomposed into axes. A
// distance that is not Euclidean gives negative eigenvalues (imaginary
// axes), in either part; they are kept.
//
// As vegan does, the distances are first optionally square-rooted, then
// given an additive constant that makes them Euclidean (Legendre &
// Anderson 1999): Lingoes' sqrt(d^2 + 2c), c the largest negative
// eigenvalue of G made positive, or Cailliez's d + c, c the largest
// eigenvalue of [0, 2 G; -I, -4 G2], G2 = -1/2 H D H. When the largest
// distance is then above 4, the distances are divided by sqrt(n - 1), so
// that Euclidean distances give the eigenvalues and total of the RDA (the
// variances, divisor n - 1); otherwise their sums of squares are analysed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rda/rda.h"

namespace species_scores {

enum class AdditiveConstant { none, lingoes, cailliez };

struct DbrdaInput {
    // The n x n distances, column by column; only the lower triangle is read.
    const double* d = nullptr;
    std::int32_t n = 0;
    bool square_root = false; // vegan's sqrt.dist
    AdditiveConstant add = AdditiveConstant::none;
    // The explanatory columns, n x q, column by column, not centred: the
    // first `conditions` of them are the conditions, as the RDA's.
    std::vector<double> x;
    std::int32_t q = 0;
    std::int32_t conditions = 0;
};

struct DbrdaResult {
    // As the RDA's, so that its scores, biplot scores and centroids are
    // found alike: total_variance is the trace of G (vegan's tot.chi),
    // constrained_variance the sum of the constrained eigenvalues; the
    // eigenvalues decrease, negative ones last; site_scores are the unit
    // eigenvectors of the fitted G times sqrt(|eigenvalue| (n - 1)), which
    // for Euclidean distances are the RDA's fitted site scores, each axis
    // turned so that its site score of largest size (the first of equal
    // ones) is positive. A db-RDA has no species: species_axes is empty.
    // With conditions, the columns and ranks are split as the RDA's,
    // conditional_variance is trace(Q0' G Q0) (vegan's pCCA$tot.chi), and
    // the eigenvalues and site scores are the constrained part's given
    // the conditions; unconstrained_variance is total - conditional -
    // constrained.
    RdaResult rda;
    // The residual part's eigenvalues, decreasing, negative ones last.
    std::vector<double> residual_eigenvalues;
    double residual_variance = 0.0; // their sum
    std::int32_t negative_constrained = 0, negative_residual = 0; // the imaginary axes of each part
    double additive_constant = 0.0; // 0 when none was added (or none was needed)
    double divisor = 1.0; // sqrt(n - 1), or 1
    // constrained / total, and adjusted as rda.h's adjusted_r_squared()
    // (in a partial model, the difference of two adjustments), as vegan's
    // RsquareAdj() of a dbrda.
    double r_squared = 0.0;
    std::optional<double> adjusted_r_squared; // none without residual degrees of freedom
};

struct DbrdaFailure {
    std::int32_t site = 0, other_site = 0; // from 1, 0 where not about sites
    std::string text;
};

// The residual part, Q2' G Q2 (its lower triangle, side x side), left for
// its decomposition apart, so that a caller may have it done beside other
// work that does not need it.
struct ResidualPart {
    std::vector<double> block;
    std::int32_t side = 0;
};

// Refuses fewer than two sites, a distance that is negative or not a
// finite number, and a decomposition that does not converge (which only
// such numbers cause). Fails otherwise only for want of memory
// (std::bad_alloc). The products and the design's decomposition go to up
// to `threads` threads, with the same bits for any number. With
// `deferred`, the residual part is put there undecomposed, the result's
// residual fields left for decompose_residual().
std::optional<DbrdaFailure> compute_dbrda(const DbrdaInput& input, int threads, DbrdaResult& result,
                                          ResidualPart* deferred = nullptr);

// The residual part's eigenvalues into the result (residual_eigenvalues,
// residual_variance, negative_residual), as compute_dbrda gives them.
std::optional<DbrdaFailure> decompose_residual(ResidualPart& part, int threads, DbrdaResult& result);

} // namespace species_scores
