// The scores of a fitted RDA as vegan's scores(mod, display, scaling)
// gives them, for the constrained axes: the sites' linear combinations
// (lc) and weighted sums (wa), the species, the biplot scores and the
// centroids, in scaling 0, 1, 2 or 3 with vegan's constant. The program's
// own species scores (the correlations rescaled for their source) are
// another quantity and stay as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "rda/rda.h"
#include "report/rda_summary.h"

namespace species_scores {

struct VeganScores {
    std::int32_t scaling = 0;
    double constant = 1.0; // vegan's const, sqrt(sqrt((n - 1) * total variance)), applied in scalings 1 ... 3
    std::int32_t n = 0, p = 0, k = 0;
    std::vector<double> lc;      // n x k, column by column
    std::vector<double> wa;      // n x k, empty when not asked for
    std::vector<double> species; // p x k
    std::vector<NamedScores> biplot;    // every design column used
    std::vector<NamedScores> centroids; // every factor level
};

// Each axis's sqrt((n - 1) eigenvalue): the length of its site scores.
std::vector<double> axis_lengths(const RdaResult& rda, std::int32_t n);

// The scores in scaling 0 of a fit of p species, all but the weighted
// sums: the site scores and the centroids as unit columns (each axis's
// divided by its length), the species axes, and the biplot
// scores as given.
VeganScores unit_scores(const RdaResult& rda, std::int32_t n, std::int32_t p, std::vector<NamedScores> biplot,
                        std::vector<NamedScores> centroids);

// The scores in `scaling` (0 ... 3) from those in scaling 0, the axes'
// eigenvalues and the total variance:
//   sites (lc, wa) and centroids: times sqrt(eigenvalue / total) in
//     scaling 1, 1 in 2, the fourth root of it in 3, and the constant;
//   species: times 1 in scaling 1, sqrt(eigenvalue / total) in 2, its
//     square root in 3, and the constant;
//   biplot scores: as the sites, without the constant.
VeganScores in_scaling(const VeganScores& unscaled, const std::vector<double>& eigenvalues, double total_variance,
                       std::int32_t scaling);

} // namespace species_scores
