// The correlation routine: the order of every sum, the block it writes,
// and the blocked evaluation against the plain loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/correl.h"
#include "core/work_storage.h"

namespace {

using namespace species_scores;

// Matrices at their capacities, column-major.
struct Matrices {
    // The cast comes before the multiplication, so the element count is computed as size_t and not
    // in the narrower type of the capacities.
    std::vector<double> mat1 = std::vector<double>(static_cast<std::size_t>(nmax) * pmax);
    std::vector<double> mat2 = std::vector<double>(static_cast<std::size_t>(nmax) * mmax);
    // 42.0 marks cells that correl has not written; WritesOnlyItsBlock looks for it afterwards.
    std::vector<double> corr = std::vector<double>(static_cast<std::size_t>(pmax) * mmax, 42.0);
    std::vector<double> pack = std::vector<double>(static_cast<std::size_t>(nmax) * mmax);

    void run(std::int32_t n, std::int32_t p, std::int32_t m)
    {
        // n, p and m are the sizes in use, while nmax and pmax stay the column strides however
        // small the problem is. They must match the strides a(), b() and c() pass to at().
        correl({mat1.data(), mat2.data(), corr.data(), pack.data(), n, p, m, nmax, pmax});
    }
    double& a(int site, int species) { return mat1[at(site, species, nmax)]; }
    double& b(int site, int column) { return mat2[at(site, column, nmax)]; }
    double c(int species, int column) const { return corr[at(species, column, pmax)]; }
};

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another with the same bits.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(Correl, SumsRunFromTheFirstSiteToTheLast)
{
    Matrices mx;
    // ((1e16*1 + 1*1) + -1e16*1) / 2 is 0: 1e16 + 1 rounds to 1e16. Any other order gives 0.5.
    const double a[] = {1e16, 1.0, -1e16};
    const double b[] = {1.0, 1.0, 1.0};
    for (int j = 1; j <= 3; ++j) {
        mx.a(j, 1) = a[j - 1];
        mx.b(j, 1) = b[j - 1];
    }
    mx.run(3, 1, 1);
    EXPECT_EQ(mx.c(1, 1), 0.0);
    // The n = 3 form, with values whose last digits tell the orders apart.
    const double x[] = {0.1, 0.7, -1.3};
    const double y[] = {1.1, -0.3, 0.9};
    for (int j = 1; j <= 3; ++j) {
        mx.a(j, 2) = x[j - 1];
        mx.b(j, 2) = y[j - 1];
    }
    // The second run covers a 2 by 2 block, and the entry checked pairs x with y. The divisor is
    // again n - 1 = 2.
    mx.run(3, 2, 2);
    EXPECT_TRUE(same_bits(mx.c(2, 2), ((x[0] * y[0] + x[1] * y[1]) + x[2] * y[2]) / 2.0));
}

// Each product is rounded before it is added: fused into a multiply-add,
// (1 + 2^-30)^2 - (1 + 2^-29) would leave 2^-60 instead of 0.
TEST(Correl, ProductsAreRoundedBeforeTheyAreAdded)
{
    Matrices mx;
    const double e = std::ldexp(1.0, -30);
    // Six equal columns on each side make all 36 entries the same sum, so an entry computed by a
    // different path from its neighbours is held to the same rounding.
    for (int i = 1; i <= 6; ++i) {
        mx.a(1, i) = 1.0, mx.b(1, i) = -(1.0 + 2 * e);
        mx.a(2, i) = 1.0 + e, mx.b(2, i) = 1.0 + e;
    }
    mx.run(2, 6, 6);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(mx.c(i, k), 0.0);
}

TEST(Correl, WritesOnlyItsBlock)
{
    Matrices mx;
    std::mt19937 rng(1);
    std::normal_distribution<double> d;
    // More columns are filled than the run uses, so a result computed past the 3 by 2 block would
    // come from nonzero data and not be mistaken for 42.
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 5; ++i)
            mx.a(j, i) = d(rng), mx.b(j, i) = d(rng);
    mx.run(6, 3, 2);
    // The scan covers the full capacity. Cell (4, 1) matters most, as it directly follows (3, 1)
    // in column-major storage.
    for (int i = 1; i <= pmax; ++i)
        for (int k = 1; k <= mmax; ++k)
            if (i > 3 || k > 2) {
                ASSERT_EQ(mx.c(i, k), 42.0) << i << "," << k;
            }
    Matrices empty;
    // With p or m at zero the block is empty, so even the first cell must keep its fill.
    empty.run(6, 0, 4);
    empty.run(6, 4, 0);
    EXPECT_EQ(empty.c(1, 1), 42.0);
}

TEST(Correl, ZeroColumnGivesZeroRowAndColumn)
{
    Matrices mx;
    for (int j = 1; j <= 4; ++j) {
        mx.a(j, 1) = j, mx.a(j, 2) = 0.0, mx.a(j, 3) = -j;
        mx.b(j, 1) = 0.0, mx.b(j, 2) = j * 0.5;
    }
    mx.run(4, 3, 2);
    // EXPECT_EQ compares by value, so a negative zero, which products such as -1 * 0.0 yield,
    // would pass too.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(mx.c(i, 1), 0.0);
    EXPECT_EQ(mx.c(2, 2), 0.0);
    // Guards against a routine that returns zero everywhere: the sum is 0.5 * (1 + 4 + 9 + 16) =
    // 15, and 15 / 3 gives 5.
    EXPECT_NE(mx.c(1, 2), 0.0);
}

TEST(Correl, SwappedColumnsSwapRowsAndColumns)
{
    Matrices mx;
    std::mt19937 rng(2);
    std::normal_distribution<double> d;
    const int n = 9, p = 6, m = 5;
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= p; ++i)
            mx.a(j, i) = d(rng);
        for (int k = 1; k <= m; ++k)
            mx.b(j, k) = d(rng);
    }
    // Copied before either run, so both start from the same data and differ only in column order.
    Matrices swapped = mx;
    for (int j = 1; j <= n; ++j) {
        std::swap(swapped.a(j, 1), swapped.a(j, 6));
        std::swap(swapped.b(j, 2), swapped.b(j, 5));
    }
    mx.run(n, p, m);
    swapped.run(n, p, m);
    // Maps an entry to its place after the swaps: (1, 2) goes to (6, 5), while (3, 4) stays.
    auto image = [](int i, int k) { return std::pair{i == 1 ? 6 : i == 6 ? 1 : i, k == 2 ? 5 : k == 5 ? 2 : k}; };
    for (int i = 1; i <= p; ++i)
        for (int k = 1; k <= m; ++k) {
            const auto [si, sk] = image(i, k);
            EXPECT_TRUE(same_bits(mx.c(i, k), swapped.c(si, sk)));
        }
}

// The blocked evaluation is the plain loop to the last bit, for sizes that
// fill no block, part of one or many.
TEST(Correl, BlockedEqualsThePlainLoopBitForBit)
{
    const struct {
        // The list includes no sites, a single site, and the full capacities, where sizes and
        // strides coincide.
        std::int32_t n, p, m;
    } sizes[] = {{13, 7, 3}, {1, 1, 1}, {2, 5, 9}, {0, 3, 3}, {37, 4, 4}, {101, 33, 17}, {nmax, pmax, mmax}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.n) + " " + std::to_string(s.p) + " " + std::to_string(s.m));
        Matrices blocked;
        // The whole capacity is filled, not just n rows, so reading beyond the sizes in use would
        // bring in nonzero values.
        for (double& v : blocked.mat1)
            v = d(rng);
        for (double& v : blocked.mat2)
            v = d(rng);
        Matrices plain = blocked;
        blocked.run(s.n, s.p, s.m);
        correl_plain({plain.mat1.data(), plain.mat2.data(), plain.corr.data(), nullptr, s.n, s.p, s.m, nmax, pmax});
        // Compares the entire array, so cells outside the p by m block must match as well.
        EXPECT_EQ(std::memcmp(blocked.corr.data(), plain.corr.data(), plain.corr.size() * sizeof(double)), 0);
    }
}

} // namespace
