// The correlation routine: corr(i,k) = sum over sites j of
// mat1(j,i) * mat2(j,k), built from site 1 to site n, divided by n - 1.
#pragma once

#include <cstdint>

#include "core/work_storage.h"

namespace species_scores {

// What correl reads and writes, all column by column: mat1 (sites x
// species) and mat2 (sites x columns) with ld_sites rows, corr (species x
// columns) with ld_species rows, and pack, room for n x m doubles.
struct CorrelOperands {
    const double* mat1;
    const double* mat2;
    double* corr;
    double* pack;
    std::int32_t n, p, m; // sites, species, columns
    std::int32_t ld_sites, ld_species;
};

// The operands of a work storage, at its counts.
CorrelOperands correl_operands(WorkStorage& w);

// Writes corr(i,k) for 1 <= i <= p, 1 <= k <= m and nothing else; pack
// receives the fitted site score columns rearranged for the products.
// Bands of species go to up to `threads` threads when the work is large
// enough to repay them; every element is the same whatever the count.
void correl(const CorrelOperands& x, int threads = 1);

// The products n x p x m below which a thread is not worth starting:
// about two milliseconds of work. Measured, a thread costs some 60 us to
// start, and at the dialogue's full capacity (25 million products, 1.6 ms
// on one thread) two threads were slower than one and eight gained only a
// third, while 400 million products ran four times faster on eight.
inline constexpr std::int64_t least_products_per_thread = std::int64_t{1} << 25;

// The same results by the plain triple loop, one element at a time: the
// definition that correl matches bit for bit (kept for tests and the
// benchmark); pack is not used.
void correl_plain(const CorrelOperands& x);

} // namespace species_scores
