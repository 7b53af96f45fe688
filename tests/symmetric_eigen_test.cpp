// The symmetric eigen decomposition of our own: values and vectors that
// rebuild the matrix, in decreasing order with negative values last, the
// same values without the vectors, the same bits for any thread count and
// either CPU kernel, and degenerate matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rda/symmetric_eigen.h"
#include "system/cpu_kernel.h"

namespace {

using namespace species_scores;

// A symmetric side x side matrix of mixed signs, not diagonally dominant.
std::vector<double> mixed(std::int32_t side)
{
    std::vector<double> a(static_cast<std::size_t>(side * side));
    std::uint64_t state = 12345;
    for (std::int32_t j = 0; j < side; ++j)
        for (std::int32_t i = j; i < side; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double v = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            a[static_cast<std::size_t>(i + j * side)] = v;
            a[static_cast<std::size_t>(j + i * side)] = v;
        }
    return a;
}

double largest_size(const std::vector<double>& v)
{
    double m = 0.0;
    for (const double x : v)
        m = std::fmax(m, std::fabs(x));
    return m;
}

TEST(SymmetricEigen, VectorsAndValuesRebuildTheMatrix)
{
    // 130: three panels of the reduction, the last short.
    for (const std::int32_t side : {1, 2, 3, 17, 60, 130}) {
        SCOPED_TRACE(side);
        const std::vector<double> a = mixed(side);
        const SymmetricEigen e = symmetric_eigen(a, side, true);
        ASSERT_TRUE(e.converged);
        ASSERT_EQ(e.values.size(), static_cast<std::size_t>(side));
        const double scale = largest_size(a);
        double worst_rebuild = 0.0, worst_orthogonal = 0.0;
        for (std::int32_t i = 0; i < side; ++i)
            for (std::int32_t j = 0; j < side; ++j) {
                double sum = 0.0, dot = 0.0;
                for (std::int32_t k = 0; k < side; ++k) {
                    sum += e.vectors[static_cast<std::size_t>(i + k * side)] * e.values[static_cast<std::size_t>(k)] *
                           e.vectors[static_cast<std::size_t>(j + k * side)];
                    dot += e.vectors[static_cast<std::size_t>(k + i * side)] *
                           e.vectors[static_cast<std::size_t>(k + j * side)];
                }
                worst_rebuild = std::fmax(worst_rebuild, std::fabs(sum - a[static_cast<std::size_t>(i + j * side)]));
                worst_orthogonal = std::fmax(worst_orthogonal, std::fabs(dot - (i == j ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst_rebuild, 1e-13 * scale * side);
        EXPECT_LT(worst_orthogonal, 1e-13 * side);
        for (std::size_t k = 1; k < e.values.size(); ++k)
            EXPECT_GE(e.values[k - 1], e.values[k]);
        if (side >= 17) {
            EXPECT_GT(e.values.front(), 0.0);
            EXPECT_LT(e.values.back(), 0.0);
        }
        // Without the vectors, the same values to the bit: the same
        // reduction and rotations.
        EXPECT_EQ(symmetric_eigen(a, side, false).values, e.values);
    }
}

TEST(SymmetricEigen, OnlyTheLowerTriangleIsRead)
{
    std::vector<double> a = mixed(9);
    const SymmetricEigen whole = symmetric_eigen(a, 9, false);
    for (std::int32_t j = 1; j < 9; ++j)
        for (std::int32_t i = 0; i < j; ++i)
            a[static_cast<std::size_t>(i + j * 9)] = 1e300;
    EXPECT_EQ(symmetric_eigen(a, 9, false).values, whole.values);
}

TEST(SymmetricEigen, KnownSpectra)
{
    struct Row {
        const char* name;
        std::int32_t side;
        std::vector<double> a, values;
    };
    const Row rows[] = {
        {"zero", 3, std::vector<double>(9, 0.0), {0, 0, 0}},
        {"diagonal out of order", 3, {2, 0, 0, 0, -5, 0, 0, 0, 7}, {7, 2, -5}},
        {"rank one", 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, {14, 0, 0}},
        {"two by two", 2, {2, 1, 1, 2}, {3, 1}},
        // The centred matrix of three points on a line at 0, 1 and 2.
        {"centred", 3, {1, 0, -1, 0, 0, 0, -1, 0, 1}, {2, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SymmetricEigen e = symmetric_eigen(row.a, row.side, true);
        ASSERT_TRUE(e.converged);
        for (std::size_t k = 0; k < row.values.size(); ++k)
            EXPECT_NEAR(e.values[k], row.values[k], 1e-14);
    }
}

TEST(SymmetricEigen, NonFiniteInputStopsTheIterations)
{
    std::vector<double> a = mixed(5);
    a[7] = a[5] = std::nan("");
    EXPECT_FALSE(symmetric_eigen(a, 5, false).converged);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The reduction works a panel of 64 rows at a time, the panels shared
// among the threads. Sides around the panels' edges, and a matrix with
// rows that are 0 off the diagonal, whose steps have no reflection (a pass
// that only updates, one that only multiplies, one that does neither):
// the baseline kernel on one thread against every kernel and thread count.
TEST(SymmetricEigen, TheSameBitsForAnyThreadCountAndKernel)
{
    const CpuKernel before = cpu_kernel();
    for (const std::int32_t side : {2, 64, 65, 66, 129, 200})
        for (const bool with_zero_rows : {false, true})
            for (const bool vectors : {false, true}) {
                SCOPED_TRACE(std::to_string(side) + (with_zero_rows ? ", rows of zeros" : "") +
                             (vectors ? ", vectors" : ""));
                std::vector<double> a = mixed(side);
                if (with_zero_rows)
                    for (std::int32_t r : {side - 2, side / 2, side / 2 - 1, 1})
                        for (std::int32_t c = 0; c < side; ++c)
                            if (c != r && r >= 0)
                                a[static_cast<std::size_t>(r + c * side)] = a[static_cast<std::size_t>(c + r * side)] =
                                    0.0;
                use_cpu_kernel(CpuKernel::baseline);
                const SymmetricEigen base = symmetric_eigen(a, side, vectors, 1);
                ASSERT_TRUE(base.converged);
                for (const CpuKernel kernel : {CpuKernel::baseline, CpuKernel::avx2})
                    for (const int threads : {1, 2, 8}) {
                        use_cpu_kernel(kernel);
                        const SymmetricEigen other = symmetric_eigen(a, side, vectors, threads);
                        const std::string where =
                            std::string(kernel == CpuKernel::avx2 ? "AVX2, " : "baseline, ") + std::to_string(threads);
                        EXPECT_TRUE(same_bits(other.values, base.values)) << where;
                        EXPECT_TRUE(same_bits(other.vectors, base.vectors)) << where;
                    }
            }
    use_cpu_kernel(before);
}

// The order of every sum is part of the results: the bits of the values
// and vectors of one matrix, as the plain loops of one thread gave them
// before the reduction was shared out (hashed, FNV-1a over the bytes).
TEST(SymmetricEigen, TheOrderOfTheSumsIsPinned)
{
    auto hash = [](const std::vector<double>& v) {
        std::uint64_t h = 14695981039346656037ULL;
        for (const double x : v) {
            unsigned char bytes[sizeof x];
            std::memcpy(bytes, &x, sizeof x);
            for (const unsigned char b : bytes)
                h = (h ^ b) * 1099511628211ULL;
        }
        return h;
    };
    const SymmetricEigen e = symmetric_eigen(mixed(200), 200, true, 8);
    EXPECT_EQ(hash(e.values), 0x81e9a90ca461f7cbULL);
    EXPECT_EQ(hash(e.vectors), 0x3953907ea2a29bf7ULL);
}

} // namespace
