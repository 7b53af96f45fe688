// The correlation routine: corr(i,k) = sum over sites j of
// mat1(j,i) * mat2(j,k), built from site 1 to site n, divided by n - 1.
#pragma once

#include <cstdint>

namespace species_scores {

// mat1 is ld_sites x ld_species, mat2 ld_sites x extent_columns, corr
// ld_species x extent_columns, all column by column (the caller passes the
// capacities nmax, pmax and mmax). Writes corr(i,k) for 1 <= i <= p,
// 1 <= k <= m and nothing else. pack is the caller's room for the fitted
// site score columns rearranged for the products: n x m doubles.
void correl(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p, std::int32_t m,
            std::int32_t ld_sites, std::int32_t ld_species, std::int32_t extent_columns, double* pack);

// The same results by the plain triple loop, one element at a time: the
// definition that correl matches bit for bit (kept for tests and the
// benchmark).
void correl_plain(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p,
                  std::int32_t m, std::int32_t ld_sites, std::int32_t ld_species, std::int32_t extent_columns);

} // namespace species_scores
