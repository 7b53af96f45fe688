#include "core/correl.h"

#include <cstddef>

namespace species_scores {

namespace {

using Index = std::ptrdiff_t;

// The divisor n - 1, formed as a count and converted once.
double divisor_of(std::int32_t n) { return static_cast<double>(static_cast<std::int64_t>(n) - 1); }

// A block of BI species against BK columns: BI*BK independent sums proceed
// together, each still built from site 1 to site n, so every result is the
// plain loop's to the last bit.
template <int BI, int BK>
void correl_block(const double* mat1, const double* mat2, double* corr, std::int32_t n, Index ld_sites,
                  Index ld_corr, Index i0, Index k0, double divisor)
{
    const double* a[BI];
    const double* b[BK];
    for (int bi = 0; bi < BI; ++bi)
        a[bi] = mat1 + (i0 + bi) * ld_sites;
    for (int bk = 0; bk < BK; ++bk)
        b[bk] = mat2 + (k0 + bk) * ld_sites;
    double sum[BI][BK];
    for (int bi = 0; bi < BI; ++bi)
        for (int bk = 0; bk < BK; ++bk)
            sum[bi][bk] = 0.0;
    for (Index j = 0; j < n; ++j) {
        double x[BI];
        double y[BK];
        for (int bi = 0; bi < BI; ++bi)
            x[bi] = a[bi][j];
        for (int bk = 0; bk < BK; ++bk)
            y[bk] = b[bk][j];
        for (int bi = 0; bi < BI; ++bi)
            for (int bk = 0; bk < BK; ++bk)
                sum[bi][bk] = sum[bi][bk] + x[bi] * y[bk];
    }
    for (int bi = 0; bi < BI; ++bi)
        for (int bk = 0; bk < BK; ++bk)
            corr[(i0 + bi) + (k0 + bk) * ld_corr] = sum[bi][bk] / divisor;
}

constexpr int block_species = 5;
constexpr int block_columns = 4;

// The columns of one band of BI species, full blocks first, then the rest
// one column at a time.
template <int BI>
void correl_band(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t m,
                 Index ld_sites, Index ld_corr, Index i0, double divisor)
{
    Index k = 0;
    for (; k + block_columns <= m; k += block_columns)
        correl_block<BI, block_columns>(mat1, mat2, corr, n, ld_sites, ld_corr, i0, k, divisor);
    for (; k < m; ++k)
        correl_block<BI, 1>(mat1, mat2, corr, n, ld_sites, ld_corr, i0, k, divisor);
}

} // namespace

void correl(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p, std::int32_t m,
            std::int32_t nmax, std::int32_t pmax, std::int32_t /*mmax*/)
{
    const double divisor = divisor_of(n);
    Index i = 0;
    for (; i + block_species <= p; i += block_species)
        correl_band<block_species>(mat1, mat2, corr, n, m, nmax, pmax, i, divisor);
    for (; i < p; ++i)
        correl_band<1>(mat1, mat2, corr, n, m, nmax, pmax, i, divisor);
}

void correl_plain(const double* mat1, const double* mat2, double* corr, std::int32_t n, std::int32_t p,
                  std::int32_t m, std::int32_t nmax, std::int32_t pmax, std::int32_t /*mmax*/)
{
    const double divisor = divisor_of(n);
    for (Index i = 0; i < p; ++i) {
        for (Index k = 0; k < m; ++k) {
            double sum = 0.0;
            for (Index j = 0; j < n; ++j)
                sum = sum + mat1[j + i * nmax] * mat2[j + k * nmax];
            corr[i + k * pmax] = sum / divisor;
        }
    }
}

} // namespace species_scores
