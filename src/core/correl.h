// The correlation routine: corr(i,k) = sum over sites j of
// mat1(j,i) * mat2(j,k), built from site 1 to site n, divided by n - 1.
#pragma once

#include <cstdint>

namespace species_scores {

// mat1 is nmax x pmax, mat2 nmax x mmax, corr pmax x mmax, all column by
// column. Writes corr(i,k) for 1 <= i <= p, 1 <= k <= m and nothing else.
void correl(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p, std::int32_t m,
            std::int32_t nmax, std::int32_t pmax, std::int32_t mmax);

// The same results by the plain triple loop, one element at a time: the
// definition that correl matches bit for bit (kept for tests and the
// benchmark).
void correl_plain(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p,
                  std::int32_t m, std::int32_t nmax, std::int32_t pmax, std::int32_t mmax);

} // namespace species_scores
