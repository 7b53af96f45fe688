// Outlier loci of a genome scan: loci whose loadings on the first axes lie
// far from those of most loci. The distance of a locus is its squared
// Mahalanobis distance under a robust estimate of the loadings' location
// and scatter (the orthogonalized Gnanadesikan-Kettenring estimate of
// Maronna and Zamar, reweighted), scaled by the genomic inflation factor
// lambda = median(d2) / qchisq(0.5, K) and referred to a chi-squared
// distribution of K degrees of freedom; the p values get Benjamini and
// Hochberg's q values. The simpler rule marks a locus whose loading lies
// beyond a number of standard deviations from the mean on any axis.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace species_scores {

enum class OutlierRule {
    mahalanobis, // robust distances, p and q values
    sd,          // loadings beyond `sd` standard deviations
};

struct OutlierRequest {
    std::int32_t axes = 0; // K, the first axes
    OutlierRule rule = OutlierRule::mahalanobis;
    double sd = 3.0; // for OutlierRule::sd
    double fdr = 0.05; // a locus is an outlier when its q value is below
};

struct OutlierLoci {
    std::int32_t axes = 0;
    OutlierRule rule = OutlierRule::mahalanobis;
    // One a locus: the robust squared distance, or under the simpler rule
    // the largest |loading - mean| / sd over the axes; p and q only for
    // the distances.
    std::vector<double> distance, p, q;
    std::vector<char> outlier;
    std::optional<double> lambda;
    std::int64_t count = 0; // the outliers
};

// The robust squared Mahalanobis distances of `rows` points of `columns`
// coordinates (column by column, leading dimension ld): the OGK estimate
// of two iterations with the tau scale, then hard-rejection reweighting at
// coverage 0.9, as R's robust::covRob(estim = "pairwiseGK") gives them.
// Fewer than two rows, or no spread, give no distances.
std::optional<std::vector<double>> robust_distances(const double* x, std::int64_t rows, std::int32_t columns,
                                                    std::int64_t ld);

// The outliers among `rows` loci of the loadings (rows x at least
// request.axes, leading dimension ld).
OutlierLoci find_outlier_loci(const double* loadings, std::int64_t rows, std::int64_t ld,
                              const OutlierRequest& request);

// The chi-squared distribution of df degrees of freedom: its quantile of
// probability `probability` and its upper tail P(X > x).
double chi_squared_quantile(double probability, double df);
double chi_squared_upper(double x, double df);

// Benjamini and Hochberg's q values of p values, in their order (R's
// p.adjust(p, "BH")).
std::vector<double> bh_q_values(const std::vector<double>& p);

} // namespace species_scores
