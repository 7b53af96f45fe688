/*
 * Rescales the axes of a fitted RDA to the conventions of vegan. Scores are first brought to unit
 * columns, and each scaling is then derived from a copy of that state, so one unscaled set can
 * serve several scalings. Scaling something already scaled would apply the factors twice.
 */
#include "job/vegan_scores.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace species_scores {

namespace {

// Each column c of the rows x k matrix times factor[c] * constant.
void scale_columns(std::vector<double>& values, std::int32_t rows, const std::vector<double>& factor,
                   double constant)
{
    // Weighted sums that were not asked for are an empty vector, which the loops below would index
    // past its end.
    if (values.empty())
        return;
    for (std::size_t c = 0; c < factor.size(); ++c)
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
            double& v = values[c * static_cast<std::size_t>(rows) + i];
            v = v * factor[c] * constant;
        }
}

void scale_rows(std::vector<NamedScores>& rows, const std::vector<double>& factor, double constant)
{
    for (NamedScores& row : rows)
        for (std::size_t c = 0; c < row.scores.size() && c < factor.size(); ++c)
            row.scores[c] = row.scores[c] * factor[c] * constant;
}

} // namespace

std::vector<double> axis_lengths(const RdaResult& rda, std::int32_t n)
{
    // With n = 11 and an eigenvalue of 0.4 the length is sqrt(10 * 0.4) = 2.
    std::vector<double> lengths;
    for (std::int32_t c = 0; c < rda.axes; ++c)
        lengths.push_back(std::sqrt(static_cast<double>(n - 1) * rda.eigenvalues[static_cast<std::size_t>(c)]));
    return lengths;
}

VeganScores unit_scores(const RdaResult& rda, std::int32_t n, std::int32_t p, std::vector<NamedScores> biplot,
                        std::vector<NamedScores> centroids)
{
    VeganScores s;
    s.n = n, s.p = p, s.k = rda.axes;
    const std::vector<double> norm = axis_lengths(rda, n);
    s.lc.resize(rda.site_scores.size());
    for (std::size_t c = 0; c < norm.size(); ++c)
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            s.lc[c * static_cast<std::size_t>(n) + i] = rda.site_scores[c * static_cast<std::size_t>(n) + i] / norm[c];
    s.species = rda.species_axes;
    s.biplot = std::move(biplot);
    s.centroids = std::move(centroids);
    // Centroids lie in the space of the sites, so they are divided by the same lengths; each level
    // needs a score for every axis.
    for (NamedScores& level : s.centroids)
        for (std::size_t c = 0; c < norm.size(); ++c)
            level.scores[c] = level.scores[c] / norm[c];
    return s;
}

VeganScores in_scaling(const VeganScores& unscaled, const std::vector<double>& eigenvalues, double total_variance,
                       std::int32_t scaling)
{
    VeganScores s = unscaled;
    s.scaling = scaling;
    // vegan states its constant in every scaling, and applies it in all
    // but 0.
    s.constant = std::sqrt(std::sqrt(static_cast<double>(s.n - 1) * total_variance));
    if (scaling == 0)
        return s;
    std::vector<double> slam, root, ones;
    // For an eigenvalue of 4 and a total variance of 64, slam is sqrt(0.0625) = 0.25 and root is
    // 0.5.
    for (std::int32_t c = 0; c < s.k; ++c) {
        slam.push_back(std::sqrt(eigenvalues[static_cast<std::size_t>(c)] / total_variance));
        root.push_back(std::sqrt(slam.back()));
        ones.push_back(1.0);
    }
    // In each scaling the site and species factors multiply to slam: 0.25 * 1, 1 * 0.25 or 0.5 *
    // 0.5 in that example. Any scaling other than 0, 1 and 2 takes the even split.
    const std::vector<double>& sites = scaling == 1 ? slam : scaling == 2 ? ones : root;
    const std::vector<double>& species = scaling == 1 ? ones : scaling == 2 ? slam : root;
    scale_columns(s.lc, s.n, sites, s.constant);
    scale_columns(s.wa, s.n, sites, s.constant);
    scale_columns(s.species, s.p, species, s.constant);
    scale_rows(s.centroids, sites, s.constant);
    scale_rows(s.biplot, sites, 1.0);
    return s;
}

} // namespace species_scores
