// The correlation routine: corr(i,k) = sum over sites j of
// mat1(j,i) * mat2(j,k), built from site 1 to site n, divided by n - 1.
#pragma once

#include <cstdint>

namespace species_scores {

// mat1 is ld_sites x ld_species, mat2 ld_sites x extent_columns, corr
// ld_species x extent_columns, all column by column (the caller passes the
// storage's sizes). Writes corr(i,k) for 1 <= i <= p,
// 1 <= k <= m and nothing else. pack is the caller's room for the fitted
// site score columns rearranged for the products: n x m doubles. Bands of
// species go to up to `threads` threads when the work is large enough to
// repay them; every element is the same whatever the count.
void correl(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p, std::int32_t m,
            std::int32_t ld_sites, std::int32_t ld_species, std::int32_t extent_columns, double* pack,
            int threads = 1);

// The products n x p x m below which a thread is not worth starting:
// about two milliseconds of work. Measured, a thread costs some 60 us to
// start, and at the dialogue's full capacity (25 million products, 1.6 ms
// on one thread) two threads were slower than one and eight gained only a
// third, while 400 million products ran four times faster on eight.
inline constexpr std::int64_t least_products_per_thread = std::int64_t{1} << 25;

// The same results by the plain triple loop, one element at a time: the
// definition that correl matches bit for bit (kept for tests and the
// benchmark).
void correl_plain(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p,
                  std::int32_t m, std::int32_t ld_sites, std::int32_t ld_species, std::int32_t extent_columns);

} // namespace species_scores
