// The CPU kernels never change a result: the standardization, correl and
// the permutation test give the same bits with the baseline kernel as with
// the AVX2 one, on sizes that leave every loop a remainder; and the choice
// of kernel never picks one the processor lacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/correl.h"
#include "core/standardize.h"
#include "core/work_storage.h"
#include "rda/permutation_anova.h"
#include "system/cpu_kernel.h"

namespace {

using namespace species_scores;

bool same_bits(const double* a, const double* b, std::size_t count)
{
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || same_bits(&*a, &*b, 1));
}

// Runs `work` with `kernel` in effect, then puts back the kernel that was.
template <class Work>
void with_kernel(CpuKernel kernel, Work&& work)
{
    const CpuKernel before = cpu_kernel();
    use_cpu_kernel(kernel);
    work();
    use_cpu_kernel(before);
}

// Whether the AVX2 kernel runs here: without it there is only the
// baseline, and nothing to compare.
bool avx2_runs()
{
    bool runs = false;
    with_kernel(CpuKernel::avx2, [&] { runs = cpu_kernel() == CpuKernel::avx2; });
    return runs;
}

TEST(CpuKernel, ChoiceNeverPicksAKernelTheProcessorLacks)
{
    const struct {
        const char* setting;
        bool has_avx2;
        CpuKernel kernel;
    } rows[] = {
        {nullptr,    true,  CpuKernel::avx2},
        {nullptr,    false, CpuKernel::baseline},
        {"baseline", true,  CpuKernel::baseline},
        {"baseline", false, CpuKernel::baseline},
        {"avx2",     false, CpuKernel::baseline},
        {"avx2",     true,  CpuKernel::avx2},
        {"",         true,  CpuKernel::avx2},
        {"base",     true,  CpuKernel::avx2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.setting ? row.setting : "(unset)") + (row.has_avx2 ? ", AVX2" : ", no AVX2"));
        EXPECT_EQ(kernel_for(row.setting, row.has_avx2), row.kernel);
    }
    // A test's choice holds until the next, and the baseline is always there.
    with_kernel(CpuKernel::baseline, [] { EXPECT_EQ(cpu_kernel(), CpuKernel::baseline); });
}

// Sites, species and fitted site score columns: the species against
// correl's bands of six and the standardization's groups of four, the
// columns against correl's blocks of four, the sites against vectors of
// two and four. Storage one larger each way, so no leading dimension is
// a count.
struct Size {
    std::int32_t n, p, m;
};
constexpr Size sizes[] = {{7, 13, 7}, {5, 6, 4}, {11, 5, 3}, {2, 17, 9}, {13, 1, 1}, {33, 23, 10}};

// Species values with a column without spread (every seventh), and
// fitted site scores.
std::unique_ptr<WorkStorage> problem(const Size& s, unsigned seed)
{
    auto w = std::make_unique<WorkStorage>(s.n + 1, s.p + 1, s.m + 1);
    w->n = s.n, w->p = s.p, w->m = s.m;
    std::mt19937 rng(seed);
    std::gamma_distribution<double> abundance(0.6, 4.0);
    std::normal_distribution<double> score(0.0, 1.3);
    for (std::int32_t j = 1; j <= s.p; ++j)
        for (std::int32_t i = 1; i <= s.n; ++i)
            w->mat1[at(i, j, w->ld_sites)] = j % 7 == 0 ? 2.5 : abundance(rng);
    for (std::int32_t k = 1; k <= s.m; ++k)
        for (std::int32_t i = 1; i <= s.n; ++i)
            w->mat2[at(i, k, w->ld_sites)] = score(rng);
    return w;
}

TEST(CpuKernel, StandardizationAndCorrelGiveTheSameBits)
{
    if (!avx2_runs())
        GTEST_SKIP() << "this processor has no AVX2";
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.n) + " sites, " + std::to_string(s.p) + " species, " + std::to_string(s.m) +
                     " columns");
        auto fast = problem(s, 3), base = problem(s, 3);
        with_kernel(CpuKernel::avx2, [&] {
            standardize(*fast);
            correl(correl_operands(*fast));
        });
        with_kernel(CpuKernel::baseline, [&] {
            standardize(*base);
            correl(correl_operands(*base));
        });
        // Whole matrices, padding included: neither kernel writes past the counts.
        const auto sites = static_cast<std::size_t>(fast->ld_sites);
        EXPECT_TRUE(same_bits(fast->mat1, base->mat1, sites * static_cast<std::size_t>(s.p + 1)));
        EXPECT_TRUE(same_bits(fast->mat2, base->mat2, sites * static_cast<std::size_t>(s.m + 1)));
        EXPECT_TRUE(same_bits(fast->ybar, base->ybar, static_cast<std::size_t>(s.p)));
        EXPECT_TRUE(same_bits(fast->sy, base->sy, static_cast<std::size_t>(s.p)));
        EXPECT_TRUE(same_bits(fast->zbar, base->zbar, static_cast<std::size_t>(s.m)));
        EXPECT_TRUE(same_bits(fast->sz, base->sz, static_cast<std::size_t>(s.m)));
        EXPECT_TRUE(same_bits(&fast->sstot, &base->sstot, 1));
        EXPECT_TRUE(same_bits(fast->corr, base->corr,
                              static_cast<std::size_t>(fast->ld_species) * static_cast<std::size_t>(s.m + 1)));
    }
}

// The permutation test on n sites, p species and q numeric variables, each
// variable a term of its own, with `count` permutations.
struct TestCase {
    std::int32_t n, p, q;
    bool by_margin;
    std::int64_t count;
};

PermutationTestResult permutation_result(const TestCase& c, int threads)
{
    std::mt19937 rng(11);
    std::gamma_distribution<double> abundance(0.8, 3.0);
    std::normal_distribution<double> variable(0.0, 2.0);
    const auto n = static_cast<std::size_t>(c.n);
    std::vector<double> y(n * static_cast<std::size_t>(c.p));
    for (double& v : y)
        v = abundance(rng);
    std::vector<double> x(n * static_cast<std::size_t>(c.q));
    for (std::size_t k = 0; k < static_cast<std::size_t>(c.q); ++k) {
        double* column = x.data() + k * n;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            column[i] = variable(rng);
            sum = sum + column[i];
        }
        for (std::size_t i = 0; i < n; ++i)
            column[i] = column[i] - sum / static_cast<double>(c.n);
    }
    PermutationTestInput in;
    in.y = y.data(), in.ld = c.n, in.n = c.n, in.p = c.p;
    in.centred_x = &x;
    for (std::int32_t k = 0; k < c.q; ++k) {
        in.used.push_back(k);
        // Appended, not "x" + ...: GCC 12 warns falsely (-Wrestrict) of
        // operator+ on a literal and a temporary inlined here.
        std::string name = "x";
        name += std::to_string(k + 1);
        in.terms.push_back({name, {k}});
    }
    in.by = c.by_margin ? TestBy::margin : TestBy::model;
    Permutations permutations;
    permutations.count = c.count;
    permutations.seed = 7;
    auto outcome = permutation_test(in, permutations, threads);
    if (!std::holds_alternative<PermutationTestResult>(outcome))
        ADD_FAILURE() << "no test";
    return std::get<PermutationTestResult>(std::move(outcome));
}

TEST(CpuKernel, PermutationTestsGiveTheSameBits)
{
    if (!avx2_runs())
        GTEST_SKIP() << "this processor has no AVX2";
    // The species against blocks of sixteen (one exact); the rows of
    // coefficients (the models' ranks times the permutations of a batch)
    // against the AVX2 kernel's pairs: odd in the first two and the last,
    // for the observed statistics or a last short batch.
    const TestCase cases[] = {
        {23, 37, 3, false, 13},
        {19, 5, 3, true, 21},
        {30, 16, 2, true, 9},
        {9, 1, 1, false, 5},
    };
    for (const TestCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " sites, " + std::to_string(c.p) + " species, " + std::to_string(c.q) +
                     (c.by_margin ? " terms by margin" : " variables"));
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            std::optional<PermutationTestResult> fast, base;
            with_kernel(CpuKernel::avx2, [&] { fast = permutation_result(c, threads); });
            with_kernel(CpuKernel::baseline, [&] { base = permutation_result(c, threads); });
            ASSERT_EQ(fast->rows.size(), base->rows.size());
            for (std::size_t r = 0; r < fast->rows.size(); ++r) {
                SCOPED_TRACE(fast->rows[r].term);
                EXPECT_TRUE(same_bits(&fast->rows[r].variance, &base->rows[r].variance, 1));
                EXPECT_TRUE(same_bits(fast->rows[r].f, base->rows[r].f));
                EXPECT_TRUE(same_bits(fast->rows[r].p, base->rows[r].p));
            }
        }
    }
}

} // namespace
