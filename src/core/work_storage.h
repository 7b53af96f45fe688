// The fixed work storage of a run: the three matrices at full capacity,
// the counts, the column statistics and the derived scalars, and the room
// that correl rearranges the fitted site scores in. Nothing else is held
// anywhere for the computing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace species_scores {

// Capacities, set at build time.
inline constexpr std::int32_t nmax = SPECIES_SCORES_MAX_SITES;
inline constexpr std::int32_t pmax = SPECIES_SCORES_MAX_SPECIES;
inline constexpr std::int32_t mmax = SPECIES_SCORES_MAX_COLUMNS;

// Matrices are stored column by column, indexed from 1, with the row
// capacity as leading dimension: element (r, c) lies at (r-1) + (c-1)*ld.
inline constexpr std::size_t at(std::int32_t r, std::int32_t c, std::int32_t ld)
{
    return static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(ld);
}

struct WorkStorage {
    double mat1[static_cast<std::size_t>(nmax) * pmax] = {}; // sites x species
    double mat2[static_cast<std::size_t>(nmax) * mmax] = {}; // sites x fitted site score columns
    double corr[static_cast<std::size_t>(pmax) * mmax] = {}; // species x columns: correlations, then scores
    double pack[static_cast<std::size_t>(nmax) * mmax] = {}; // correl's copy of mat2, laid out for the products

    std::int32_t n = 0; // sites
    std::int32_t p = 0; // species
    std::int32_t m = 0; // fitted site score columns

    double ybar[pmax] = {};
    double sy[pmax] = {};
    double zbar[mmax] = {};
    double sz[mmax] = {};
    double sstot = 0.0;
    double fn = 0.0;
    double fn1 = 0.0;
    float fp = 0.0f;
};

} // namespace species_scores
