/*
 * Sizes and lays out the single block that holds all the arrays of a run. The public constructor
 * has the sizes checked and the block allocated, then delegates to the private one, which owns the
 * block and places the pointers in it. The sum in total() and the pointer offsets must agree: a
 * new array needs both.
 */
#include "core/work_storage.h"

#include <new>

namespace species_scores {

namespace {

struct Extents {
    std::size_t mat1, mat2, corr, pack, species, columns;
};

// The doubles of each part, nothing when a product overflows.
std::optional<Extents> extents(std::int64_t sites, std::int64_t species, std::int64_t columns)
{
    if (sites < 0 || species < 0 || columns < 0)
        return std::nullopt;
    const auto n = static_cast<std::size_t>(sites), p = static_cast<std::size_t>(species),
               m = static_cast<std::size_t>(columns);
    // total() adds eight terms, each at most this, so neither the sum nor its size in bytes can
    // overflow.
    const std::size_t most = SIZE_MAX / sizeof(double) / 8;
    auto product = [&](std::size_t a, std::size_t b) -> std::optional<std::size_t> {
        // Dividing tests the product without forming it.
        if (a != 0 && b > most / a)
            return std::nullopt;
        return a * b;
    };
    const auto mat1 = product(n, p), mat2 = product(n, m), corr = product(p, m);
    // The counts are tested too, as a zero count elsewhere makes the products zero however large
    // they are.
    if (!mat1 || !mat2 || !corr || n > most || p > most || m > most)
        return std::nullopt;
    return Extents{*mat1, *mat2, *corr, *mat2, p, m};
}

std::size_t total(const Extents& e) { return e.mat1 + e.mat2 + e.corr + e.pack + 2 * e.species + 2 * e.columns; }

// One zeroed block for all the parts; the system's fresh pages are zero
// without being touched.
double* allocate(std::int32_t sites, std::int32_t species, std::int32_t columns)
{
    const auto e = extents(sites, species, columns);
    if (!e)
        throw std::bad_alloc();
    // The extra double keeps the request above zero, for which calloc may return null and look
    // like a failure.
    auto* block = static_cast<double*>(std::calloc(total(*e) + 1, sizeof(double)));
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

// For 2 sites, 3 species and 1 column: 6 + 2 + 3 + 2 + 6 + 2 = 21 doubles, 168 bytes.
std::optional<std::size_t> WorkStorage::bytes_for(std::int64_t sites, std::int64_t species, std::int64_t columns)
{
    const auto e = extents(sites, species, columns);
    if (!e)
        return std::nullopt;
    return total(*e) * sizeof(double);
}

WorkStorage::WorkStorage(std::int32_t sites, std::int32_t species, std::int32_t columns)
    : WorkStorage(sites, species, columns, allocate(sites, species, columns))
{
}

// Each pointer starts where the array before it ends, so the members must stay declared in this
// order, which is the order they are initialized in.
WorkStorage::WorkStorage(std::int32_t sites, std::int32_t species, std::int32_t columns, double* block)
    : ld_sites(sites), ld_species(species), room_columns(columns), block_(block), mat1(block),
      mat2(mat1 + static_cast<std::size_t>(sites) * static_cast<std::size_t>(species)),
      corr(mat2 + static_cast<std::size_t>(sites) * static_cast<std::size_t>(columns)),
      pack(corr + static_cast<std::size_t>(species) * static_cast<std::size_t>(columns)),
      ybar(pack + static_cast<std::size_t>(sites) * static_cast<std::size_t>(columns)), sy(ybar + species),
      zbar(sy + species), sz(zbar + columns)
{
}

} // namespace species_scores
