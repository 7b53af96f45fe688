// The two routes of the permutation tests: the product of the permuted
// table with the full basis, and the sites' cross-products. Both give the
// same p and F within 1e-12 relative on the same tables, for every kind
// of test, partial or not, with fewer or more species than sites; each
// gives the same bits for any thread count and with either CPU kernel;
// and the test from a given matrix of cross-products is the table's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "rda/permutation_anova.h"
#include "rda/rda.h"
#include "system/cpu_kernel.h"

namespace {

using namespace species_scores;

// n sites, p species; columns: two conditions, then a, b and a factor of
// three levels (two indicator columns). The species follow the columns
// in part, so that the tests' p values spread out.
struct Data {
    std::int32_t n = 0, p = 0;
    std::vector<double> y, x;
    std::int32_t q = 6;
    std::vector<TestTerm> terms = {{"a", {2}}, {"b", {3}}, {"f", {4, 5}}};
};

Data make_data(std::int32_t n, std::int32_t p, unsigned seed)
{
    Data d;
    d.n = n, d.p = p;
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    d.x.resize(static_cast<std::size_t>(d.n * d.q));
    for (std::int32_t i = 0; i < d.n; ++i) {
        auto at = [&](std::int32_t c) -> double& { return d.x[static_cast<std::size_t>(c * d.n + i)]; };
        at(0) = normal(rng);
        at(1) = normal(rng) + 0.5 * at(0);
        at(2) = normal(rng) + 0.3 * at(1);
        at(3) = normal(rng);
        at(4) = i % 3 == 1 ? 1.0 : 0.0;
        at(5) = i % 3 == 2 ? 1.0 : 0.0;
    }
    d.y.resize(static_cast<std::size_t>(d.n * d.p));
    for (std::int32_t j = 0; j < d.p; ++j)
        for (std::int32_t i = 0; i < d.n; ++i) {
            double v = std::fabs(normal(rng)) * 3.0;
            for (std::int32_t c = 0; c < d.q; ++c)
                v = v + (j % (c + 2) == 0 ? 0.6 : -0.2) * d.x[static_cast<std::size_t>(c * d.n + i)];
            d.y[static_cast<std::size_t>(j * d.n + i)] = v;
        }
    return d;
}

struct Fitted {
    Data d;
    RdaResult rda;
};

Fitted fitted(std::int32_t n, std::int32_t p, std::int32_t conditions, unsigned seed)
{
    Fitted f{make_data(n, p, seed), {}};
    RdaInput in;
    in.y = f.d.y.data();
    in.ld = n;
    in.n = n;
    in.p = p;
    in.x = f.d.x;
    in.q = f.d.q;
    in.conditions = conditions;
    f.rda = compute_rda(in, 1);
    return f;
}

PermutationTestInput input_of(const Fitted& f, TestBy by, TestRoute route)
{
    PermutationTestInput in;
    in.y = f.d.y.data();
    in.ld = f.d.n;
    in.n = f.d.n;
    in.p = f.d.p;
    in.centred_x = &f.rda.centred_x;
    in.conditions = f.rda.conditions_used;
    in.used = f.rda.used;
    in.terms = f.d.terms;
    if (in.conditions.empty())
        in.terms.insert(in.terms.begin(), {{"z0", {0}}, {"z1", {1}}});
    in.by = by;
    in.site_scores = &f.rda.site_scores;
    in.axes = f.rda.axes;
    in.route = route;
    return in;
}

Permutations drawn(std::int64_t count)
{
    Permutations permutations;
    permutations.count = count;
    permutations.seed = 23;
    return permutations;
}

PermutationTestResult result_of(const std::variant<PermutationTestResult, NoTest>& outcome)
{
    EXPECT_TRUE(std::holds_alternative<PermutationTestResult>(outcome));
    return std::holds_alternative<PermutationTestResult>(outcome) ? std::get<PermutationTestResult>(outcome)
                                                                   : PermutationTestResult{};
}

PermutationTestResult test_of(const Fitted& f, TestBy by, TestRoute route, int threads, std::int64_t count = 199)
{
    return result_of(permutation_test(input_of(f, by, route), drawn(count), threads));
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

void expect_same_bits(const PermutationTestResult& a, const PermutationTestResult& b)
{
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        SCOPED_TRACE(a.rows[i].term);
        EXPECT_EQ(a.rows[i].term, b.rows[i].term);
        EXPECT_TRUE(same_bits(a.rows[i].variance, b.rows[i].variance));
        EXPECT_TRUE(same_bits(a.rows[i].f, b.rows[i].f));
        EXPECT_TRUE(same_bits(a.rows[i].p, b.rows[i].p));
    }
}

void expect_relative(double got, double want, double tolerance, const std::string& what)
{
    EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << what << ": " << got << " where " << want;
}

// The same p, df and term; variance and F within `tolerance` relative.
void expect_agree(const PermutationTestResult& a, const PermutationTestResult& b, double tolerance)
{
    ASSERT_EQ(a.rows.size(), b.rows.size());
    ASSERT_GT(a.rows.size(), 1u);
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        SCOPED_TRACE(a.rows[i].term);
        EXPECT_EQ(a.rows[i].term, b.rows[i].term);
        EXPECT_EQ(a.rows[i].df, b.rows[i].df);
        expect_relative(a.rows[i].variance, b.rows[i].variance, tolerance, "variance");
        ASSERT_EQ(a.rows[i].f.has_value(), b.rows[i].f.has_value());
        if (a.rows[i].f)
            expect_relative(*a.rows[i].f, *b.rows[i].f, tolerance, "F");
        EXPECT_EQ(a.rows[i].p, b.rows[i].p);
    }
    EXPECT_EQ(a.aliased, b.aliased);
}

struct Case {
    const char* name;
    std::int32_t n, p, conditions;
    TestBy by;
};

std::string by_name(TestBy by)
{
    switch (by) {
    case TestBy::model: return "model";
    case TestBy::margin: return "margin";
    case TestBy::terms: return "terms";
    case TestBy::axis: return "axis";
    }
    return "?";
}

// Fewer species than sites (37 x 11: the product's blocks of 16 left a
// remainder) and more (23 x 70); two conditions or none.
const Case cases[] = {
    {"few species", 37, 11, 0, TestBy::model},    {"few species", 37, 11, 0, TestBy::margin},
    {"few species", 37, 11, 0, TestBy::terms},    {"few species", 37, 11, 0, TestBy::axis},
    {"few species, partial", 37, 11, 2, TestBy::model}, {"few species, partial", 37, 11, 2, TestBy::margin},
    {"few species, partial", 37, 11, 2, TestBy::terms}, {"few species, partial", 37, 11, 2, TestBy::axis},
    {"many species", 23, 70, 0, TestBy::model},   {"many species", 23, 70, 0, TestBy::margin},
    {"many species", 23, 70, 0, TestBy::terms},   {"many species", 23, 70, 0, TestBy::axis},
    {"many species, partial", 23, 70, 2, TestBy::model}, {"many species, partial", 23, 70, 2, TestBy::margin},
    {"many species, partial", 23, 70, 2, TestBy::terms}, {"many species, partial", 23, 70, 2, TestBy::axis},
};

std::string trace_of(const Case& c) { return std::string(c.name) + ", by " + by_name(c.by); }

TEST(TestRoutes, BothRoutesGiveTheSameTest)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(trace_of(c));
        const Fitted f = fitted(c.n, c.p, c.conditions, 31);
        const PermutationTestResult product = test_of(f, c.by, TestRoute::product, 2);
        const PermutationTestResult cross = test_of(f, c.by, TestRoute::cross_products, 2);
        expect_agree(product, cross, 1e-12);
        // A test that says nothing would agree as well.
        bool some_p_below_one = false;
        for (const TestRow& row : product.rows)
            some_p_below_one = some_p_below_one || (row.p && *row.p < 0.5);
        EXPECT_TRUE(some_p_below_one);
    }
}

TEST(TestRoutes, SameBitsForAnyThreadCount)
{
    for (const Case& c : cases)
        for (const TestRoute route : {TestRoute::product, TestRoute::cross_products}) {
            SCOPED_TRACE(trace_of(c) + (route == TestRoute::product ? ", product" : ", cross-products"));
            const Fitted f = fitted(c.n, c.p, c.conditions, 32);
            const PermutationTestResult one = test_of(f, c.by, route, 1);
            for (const int threads : {2, 8})
                expect_same_bits(one, test_of(f, c.by, route, threads));
        }
}

// The test of the model alone, from tables whose cross-products pass
// several of the tiles and passes S is summed in (more sites than a tile
// side, species past one pass), against the product.
TEST(TestRoutes, LargerCrossProductsAgree)
{
    const Fitted f = fitted(53, 3000, 2, 33);
    for (const TestBy by : {TestBy::model, TestBy::margin, TestBy::axis}) {
        SCOPED_TRACE(by_name(by));
        expect_agree(test_of(f, by, TestRoute::product, 4, 99), test_of(f, by, TestRoute::cross_products, 4, 99),
                     1e-12);
    }
}

// Runs `work` with `kernel` in effect, then puts back the kernel that was.
template <class Work> void with_kernel(CpuKernel kernel, Work&& work)
{
    const CpuKernel before = cpu_kernel();
    use_cpu_kernel(kernel);
    work();
    use_cpu_kernel(before);
}

TEST(TestRoutes, SameBitsWithEitherKernel)
{
    bool avx2_runs = false;
    with_kernel(CpuKernel::avx2, [&] { avx2_runs = cpu_kernel() == CpuKernel::avx2; });
    if (!avx2_runs)
        GTEST_SKIP() << "this processor has no AVX2";
    // Sites off the tiles of S and off the product's runs of sites; rows
    // of coefficients off the AVX2 kernel's three.
    const Case kernel_cases[] = {
        {"many species", 29, 301, 2, TestBy::margin},
        {"many species", 29, 301, 0, TestBy::axis},
        {"few species", 263, 37, 2, TestBy::terms},
        {"few species", 263, 37, 0, TestBy::model},
    };
    for (const Case& c : kernel_cases)
        for (const TestRoute route : {TestRoute::product, TestRoute::cross_products}) {
            SCOPED_TRACE(trace_of(c) + (route == TestRoute::product ? ", product" : ", cross-products"));
            const Fitted f = fitted(c.n, c.p, c.conditions, 34);
            std::optional<PermutationTestResult> fast, base;
            with_kernel(CpuKernel::avx2, [&] { fast = test_of(f, c.by, route, 3, 29); });
            with_kernel(CpuKernel::baseline, [&] { base = test_of(f, c.by, route, 3, 29); });
            expect_same_bits(*fast, *base);
        }
}

// The cross-products of a centred table, given, test as the table does:
// the conditions are taken out of S on both sides.
TEST(TestRoutes, GivenCrossProductsTestAsTheTable)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(trace_of(c));
        const Fitted f = fitted(c.n, c.p, c.conditions, 35);
        const auto n = static_cast<std::size_t>(c.n);
        std::vector<double> centred(f.d.y);
        for (std::size_t j = 0; j < static_cast<std::size_t>(c.p); ++j) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                sum += centred[j * n + i];
            for (std::size_t i = 0; i < n; ++i)
                centred[j * n + i] -= sum / static_cast<double>(n);
        }
        // Leading dimension n + 3: the padding is never read.
        const std::size_t ld = n + 3;
        std::vector<double> s(ld * n, std::nan(""));
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b) {
                double sum = 0.0;
                for (std::size_t j = 0; j < static_cast<std::size_t>(c.p); ++j)
                    sum += centred[j * n + a] * centred[j * n + b];
                s[b * ld + a] = sum;
            }
        const PermutationTestInput in = input_of(f, c.by, TestRoute::product);
        const PermutationTestResult given = result_of(cross_product_test(
            in, s.data(), static_cast<std::int64_t>(ld), static_cast<double>(c.n - 1), drawn(199), 2));
        expect_agree(test_of(f, c.by, TestRoute::product, 2), given, 1e-12);
        // The divisor only scales the variances (and F in its last bits).
        const PermutationTestResult sums =
            result_of(cross_product_test(in, s.data(), static_cast<std::int64_t>(ld), 1.0, drawn(199), 1));
        ASSERT_EQ(sums.rows.size(), given.rows.size());
        for (std::size_t i = 0; i < sums.rows.size(); ++i) {
            expect_relative(sums.rows[i].variance, given.rows[i].variance * (c.n - 1), 1e-13, sums.rows[i].term);
            ASSERT_EQ(sums.rows[i].f.has_value(), given.rows[i].f.has_value());
            if (sums.rows[i].f)
                expect_relative(*sums.rows[i].f, *given.rows[i].f, 1e-14, sums.rows[i].term);
            EXPECT_EQ(sums.rows[i].p, given.rows[i].p);
        }
    }
}

// The route the sizes choose: the cross-products only when S once and
// the permutations from it cost fewer multiply-adds than the products,
// and never for more sites than an S of 2 GiB.
TEST(TestRoutes, SizesChooseTheRoute)
{
    const struct {
        std::int64_t n, p, r, count;
        TestRoute route;
    } rows[] = {
        {500, 200000, 5, 999, TestRoute::cross_products},
        {4000, 10000, 10, 999, TestRoute::cross_products},
        {4000, 4500, 10, 999, TestRoute::product},    // S once is most of what it saves
        {100, 101, 3, 999, TestRoute::product},       // S once costs more than it saves
        {100, 400, 3, 999, TestRoute::cross_products},
        {100, 400, 3, 0, TestRoute::product},         // the observed statistic alone
        {16384, 10000000, 10, 999, TestRoute::cross_products},
        {16385, 10000000, 10, 999, TestRoute::product},
        {10, 5, 2, 99, TestRoute::product},
    };
    for (const auto& row : rows)
        EXPECT_EQ(test_route(row.n, row.p, row.r, row.count), row.route)
            << row.n << " x " << row.p << ", rank " << row.r << ", " << row.count;
}

} // namespace
