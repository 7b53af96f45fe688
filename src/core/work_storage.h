// The work storage of a run: the three matrices, the counts, the column
// statistics and the derived scalars, and the room that correl rearranges
// the fitted site scores in. Nothing else is held anywhere for the
// computing. The dialogue's storage has the build's capacities as its
// sizes; the command line's has the sizes of the tables it read.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// Every double operation rounds to double: a target that keeps excess
// precision (the x87 unit) would give other last digits.
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated in double precision");

namespace species_scores {

// The dialogue's capacities, set at build time.
inline constexpr std::int32_t nmax = SPECIES_SCORES_MAX_SITES;
inline constexpr std::int32_t pmax = SPECIES_SCORES_MAX_SPECIES;
inline constexpr std::int32_t mmax = SPECIES_SCORES_MAX_COLUMNS;

// The largest species count that single precision holds exactly (fp).
inline constexpr std::int64_t most_species = std::int64_t{1} << 24;

// Matrices are stored column by column, indexed from 1: element (r, c) lies
// at (r-1) + (c-1)*ld, with the storage's size in rows as ld.
inline constexpr std::size_t at(std::int32_t r, std::int32_t c, std::int32_t ld)
{
    return static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(ld);
}

class WorkStorage {
public:
    // Storage for up to `sites` sites, `species` species and `columns`
    // fitted site score columns, all zero; these sizes are the leading
    // dimensions of every matrix. Throws std::bad_alloc when memory is short.
    WorkStorage(std::int32_t sites, std::int32_t species, std::int32_t columns);
    // At the build's capacities, for the dialogue.
    WorkStorage() : WorkStorage(nmax, pmax, mmax) {}
    WorkStorage(const WorkStorage&) = delete;
    WorkStorage& operator=(const WorkStorage&) = delete;

    // The bytes storage of these sizes takes, nothing when beyond what an
    // address can count.
    static std::optional<std::size_t> bytes_for(std::int64_t sites, std::int64_t species, std::int64_t columns);

    const std::int32_t ld_sites;     // rows of mat1, mat2 and pack
    const std::int32_t ld_species;   // rows of corr; room of ybar and sy
    const std::int32_t room_columns; // columns of mat2, corr and pack; room of zbar and sz

private:
    struct Free {
        void operator()(double* block) const { std::free(block); }
    };
    std::unique_ptr<double, Free> block_;

public:
    double* const mat1; // sites x species: the species table, then its standardized columns
    double* const mat2; // sites x fitted site score columns, then their standardized columns
    double* const corr; // species x columns: correlations, then scores
    double* const pack; // correl's copy of mat2, laid out for the products
    double* const ybar; // each species' mean
    double* const sy;   // each species' standard deviation (divisor n - 1)
    double* const zbar; // each fitted column's mean
    double* const sz;   // each fitted column's standard deviation (divisor n - 1)

    std::int32_t n = 0; // sites
    std::int32_t p = 0; // species
    std::int32_t m = 0; // fitted site score columns

    double sstot = 0.0; // the species' sums of squares about their means, added
    double fn = 0.0;    // n as a double
    double fn1 = 0.0;   // n - 1 as a double
    float fp = 0.0f;    // p in single precision, as the scaling takes it

private:
    WorkStorage(std::int32_t sites, std::int32_t species, std::int32_t columns, double* block);
};

} // namespace species_scores
