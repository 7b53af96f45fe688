#include "core/correl.h"

#include <cstddef>
#include <cstring>

#include "system/cpu_kernel.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::ptrdiff_t;

// The divisor n - 1, formed as a count and converted once.
double divisor_of(std::int32_t n) { return static_cast<double>(static_cast<std::int64_t>(n) - 1); }

#if defined(__GNUC__)
#define SPECIES_SCORES_INLINE inline __attribute__((always_inline))
#else
#define SPECIES_SCORES_INLINE inline
#endif

constexpr int block_species = 6;
constexpr int block_columns = 4;

// Four sums side by side: each lane is one element's sum, with the same
// additions in the same order as the plain loop. GCC and Clang map the
// vector type onto whatever vector registers the target has.
#if defined(__GNUC__)
typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
#else
struct lanes4 {
    double lane[4];
    double operator[](int i) const { return lane[i]; }
};
inline lanes4 operator+(const lanes4& a, const lanes4& b)
{
    return {a.lane[0] + b.lane[0], a.lane[1] + b.lane[1], a.lane[2] + b.lane[2], a.lane[3] + b.lane[3]};
}
inline lanes4 operator*(const lanes4& a, const lanes4& b)
{
    return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1], a.lane[2] * b.lane[2], a.lane[3] * b.lane[3]};
}
#endif
static_assert(block_columns == 4, "one vector of lanes holds the columns of a block");

// BI species against the four packed columns: BI vectors of sums proceed
// together, each built from site 1 to site n.
template <int BI>
SPECIES_SCORES_INLINE void block_on_packed(const double* mat1, const double* packed, double* corr, std::int32_t n,
                                           Index ld_sites, Index ld_corr, Index i0, Index k0, double divisor)
{
    constexpr std::size_t rows = BI;
    const double* a[rows];
    for (int bi = 0; bi < BI; ++bi)
        a[bi] = mat1 + (i0 + bi) * ld_sites;
    lanes4 sum[rows];
    for (int bi = 0; bi < BI; ++bi)
        sum[bi] = lanes4{0.0, 0.0, 0.0, 0.0};
    for (Index j = 0; j < n; ++j) {
        lanes4 y;
        std::memcpy(&y, packed + j * block_columns, sizeof y);
        for (int bi = 0; bi < BI; ++bi) {
            const double x = a[bi][j];
            const lanes4 xs = {x, x, x, x};
            sum[bi] = sum[bi] + xs * y;
        }
    }
    for (int bi = 0; bi < BI; ++bi)
        for (int bk = 0; bk < block_columns; ++bk)
            corr[(i0 + bi) + (k0 + bk) * ld_corr] = sum[bi][bk] / divisor;
}

// One species against one column, straight from the matrices.
SPECIES_SCORES_INLINE void single(const double* mat1, const double* mat2, double* corr, std::int32_t n,
                                  Index ld_sites, Index ld_corr, Index i, Index k, double divisor)
{
    const double* a = mat1 + i * ld_sites;
    const double* b = mat2 + k * ld_sites;
    double sum = 0.0;
    for (Index j = 0; j < n; ++j)
        sum = sum + a[j] * b[j];
    corr[i + k * ld_corr] = sum / divisor;
}

// The fitted site score columns packed block by block, and within a block
// site by site, so that the values of one site lie side by side for the
// multiplications.
void pack_columns(const double* mat2, std::int32_t n, std::int32_t m, Index ld_sites, double* packed_columns)
{
    const Index blocks = m / block_columns;
    for (Index b = 0; b < blocks; ++b)
        for (Index j = 0; j < n; ++j)
            for (int bk = 0; bk < block_columns; ++bk)
                packed_columns[(b * n + j) * block_columns + bk] = mat2[j + (b * block_columns + bk) * ld_sites];
}

// Species first to last against every column, built into each kernel
// below: the kernels differ only in the instructions the compiler may use.
SPECIES_SCORES_INLINE void species_band(const double* mat1, const double* mat2, double* corr, std::int32_t n,
                                        std::int32_t m, Index ld_sites, Index ld_corr, double divisor,
                                        const double* packed_columns, Index first, Index last)
{
    // All the blocks at once: each band of species, a few columns of mat1
    // that stay in the nearest cache, meets every block.
    const Index blocks = m / block_columns;
    Index i = first;
    for (; i + block_species <= last; i += block_species)
        for (Index b = 0; b < blocks; ++b)
            block_on_packed<block_species>(mat1, packed_columns + b * n * block_columns, corr, n, ld_sites, ld_corr,
                                           i, b * block_columns, divisor);
    for (; i < last; ++i)
        for (Index b = 0; b < blocks; ++b)
            block_on_packed<1>(mat1, packed_columns + b * n * block_columns, corr, n, ld_sites, ld_corr, i,
                               b * block_columns, divisor);
    for (Index k = blocks * block_columns; k < m; ++k)
        for (Index s = first; s < last; ++s)
            single(mat1, mat2, corr, n, ld_sites, ld_corr, s, k, divisor);
}

using BandKernel = void (*)(const double*, const double*, double*, std::int32_t, std::int32_t, Index, Index, double,
                            const double*, Index, Index);

void species_band_baseline(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t m,
                           Index ld_sites, Index ld_corr, double divisor, const double* packed_columns, Index first,
                           Index last)
{
    species_band(mat1, mat2, corr, n, m, ld_sites, ld_corr, divisor, packed_columns, first, last);
}

// Vectors of four in one register each; without FMA, so the products are
// still rounded before they are added.
SPECIES_SCORES_AVX2 void species_band_avx2(const double* mat1, const double* mat2, double* corr, std::int32_t n,
                                           std::int32_t m, Index ld_sites, Index ld_corr, double divisor,
                                           const double* packed_columns, Index first, Index last)
{
    species_band(mat1, mat2, corr, n, m, ld_sites, ld_corr, divisor, packed_columns, first, last);
}

} // namespace

CorrelOperands correl_operands(WorkStorage& w)
{
    return {w.mat1, w.mat2, w.corr, w.pack, w.n, w.p, w.m, w.ld_sites, w.ld_species};
}

void correl(const CorrelOperands& x, int threads)
{
    pack_columns(x.mat2, x.n, x.m, x.ld_sites, x.pack);
    const double divisor = divisor_of(x.n);
    // Each element is one sum from site 1 to site n whichever thread
    // computes it: bands of species go to the threads whole.
    const std::int64_t work = std::int64_t{x.n} * x.p * x.m;
    const BandKernel band = cpu_kernel() == CpuKernel::avx2 ? species_band_avx2 : species_band_baseline;
    split_range(x.p, threads_for(work, threads, least_products_per_thread), block_species,
                [&](std::int64_t first, std::int64_t last) {
                    band(x.mat1, x.mat2, x.corr, x.n, x.m, x.ld_sites, x.ld_species, divisor, x.pack, first, last);
                });
}

void correl_plain(const CorrelOperands& x)
{
    const double divisor = divisor_of(x.n);
    for (Index i = 0; i < x.p; ++i) {
        for (Index k = 0; k < x.m; ++k) {
            double sum = 0.0;
            for (Index j = 0; j < x.n; ++j)
                sum = sum + x.mat1[j + i * x.ld_sites] * x.mat2[j + k * x.ld_sites];
            x.corr[i + k * x.ld_species] = sum / divisor;
        }
    }
}

} // namespace species_scores
