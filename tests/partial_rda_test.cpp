// Partial RDA and the permutation tests by terms and by axis: the
// conditions taken out of both tables, the same bits for any thread
// count, and the identities that tie the tests to each other. vegan's own
// numbers are compared by Rda.PartialRdaAndItsTestsAgreeWithVegan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "rda/householder_qr.h"
#include "rda/permutation_anova.h"
#include "rda/rda.h"

namespace {

using namespace species_scores;

// 30 sites, 12 species; columns: two conditions, then a, b and a factor
// f of three levels (two indicator columns).
struct Data {
    std::int32_t n = 30, p = 12;
    std::vector<double> y, x;
    std::int32_t q = 6, conditions = 2;
    std::vector<TestTerm> terms = {{"a", {2}}, {"b", {3}}, {"f", {4, 5}}};
};

Data make_data(unsigned seed)
{
    Data d;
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
                v = v + (j % (c + 2) == 0 ? 1.5 : -0.4) * d.x[static_cast<std::size_t>(c * d.n + i)];
            d.y[static_cast<std::size_t>(j * d.n + i)] = v;
        }
    return d;
}

RdaResult rda_of(const std::vector<double>& y, std::int32_t n, std::int32_t p, const std::vector<double>& x,
                 std::int32_t q, std::int32_t conditions, int threads = 1)
{
    RdaInput in;
    in.y = y.data();
    in.ld = n;
    in.n = n;
    in.p = p;
    in.x = x;
    in.q = q;
    in.conditions = conditions;
    return compute_rda(in, threads);
}

// Each column of `of` less its least squares on the columns of `on`.
std::vector<double> residuals(const std::vector<double>& of, std::int32_t columns, const std::vector<double>& on,
                              std::int32_t n, std::int32_t on_columns)
{
    const HouseholderQr qr = householder_qr(on, n, on_columns, alias_tolerance);
    std::vector<double> out = of;
    for (std::int32_t c = 0; c < columns; ++c) {
        double* v = out.data() + static_cast<std::ptrdiff_t>(c) * n;
        apply_qt_column(qr, v);
        for (std::int32_t i = 0; i < qr.rank; ++i)
            v[i] = 0.0;
        apply_q(qr, v, n, 1, 1);
    }
    return out;
}

std::vector<double> centred(const std::vector<double>& x, std::int32_t n, std::int32_t columns)
{
    std::vector<double> out = x;
    for (std::int32_t c = 0; c < columns; ++c) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            sum += x[static_cast<std::size_t>(c * n + i)];
        for (std::int32_t i = 0; i < n; ++i)
            out[static_cast<std::size_t>(c * n + i)] -= sum / n;
    }
    return out;
}

void expect_relative(double got, double want, double tolerance, const std::string& what)
{
    EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << what << ": " << got << " where " << want;
}

// A partial RDA is the RDA of the species table freed of the conditions on
// the constraints freed of them, plus the conditions' share of the total.
TEST(PartialRda, IsTheRdaOfBothTablesFreedOfTheConditions)
{
    const Data d = make_data(3);
    const RdaResult partial = rda_of(d.y, d.n, d.p, d.x, d.q, d.conditions);
    const std::vector<double> z(d.x.begin(), d.x.begin() + 2 * d.n), x(d.x.begin() + 2 * d.n, d.x.end());
    const std::vector<double> zc = centred(z, d.n, 2);
    const std::vector<double> y_free = residuals(centred(d.y, d.n, d.p), d.p, zc, d.n, 2);
    const std::vector<double> x_free = residuals(centred(x, d.n, 4), 4, zc, d.n, 2);
    const RdaResult plain = rda_of(y_free, d.n, d.p, x_free, 4, 0);
    const RdaResult whole = rda_of(d.y, d.n, d.p, d.x, d.q, 0);

    EXPECT_EQ(partial.condition_rank, 2);
    EXPECT_EQ(partial.conditions_used, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(partial.used, (std::vector<std::int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(partial.rank, 4);
    ASSERT_EQ(partial.axes, plain.axes);
    for (std::int32_t k = 0; k < partial.axes; ++k) {
        expect_relative(partial.eigenvalues[static_cast<std::size_t>(k)],
                        plain.eigenvalues[static_cast<std::size_t>(k)], 1e-12, "eigenvalue " + std::to_string(k));
        // The same site scores, each axis up to its sign.
        const double* a = partial.site_scores.data() + k * d.n;
        const double* b = plain.site_scores.data() + k * d.n;
        const double sign = a[0] * b[0] < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < d.n; ++i)
            EXPECT_NEAR(a[i], sign * b[i], 1e-12 * std::sqrt(partial.eigenvalues[0]));
    }
    expect_relative(partial.total_variance - partial.conditional_variance, plain.total_variance, 1e-12,
                    "the table freed of the conditions");
    expect_relative(partial.conditional_variance + partial.constrained_variance, whole.constrained_variance, 1e-12,
                    "conditions and constraints together");
    expect_relative(partial.unconstrained_variance,
                    partial.total_variance - partial.conditional_variance - partial.constrained_variance, 1e-15,
                    "unconstrained");
}

// Columns that the conditions or the columns before them span are left
// out, conditions and constraints alike.
TEST(PartialRda, ColumnsSpannedByTheConditionsAreLeftOut)
{
    Data d = make_data(4);
    // Columns: z0, z1, z0 + z1 (a condition adding nothing), a, 2 z1 (a
    // constraint the conditions span), b.
    std::vector<double> x;
    const auto column = [&](std::int32_t c) {
        return std::vector<double>(d.x.begin() + c * d.n, d.x.begin() + (c + 1) * d.n);
    };
    std::vector<double> sum = column(0), twice = column(1);
    for (std::int32_t i = 0; i < d.n; ++i) {
        sum[static_cast<std::size_t>(i)] += twice[static_cast<std::size_t>(i)];
        twice[static_cast<std::size_t>(i)] *= 2.0;
    }
    for (const auto& c : {column(0), column(1), sum, column(2), twice, column(3)})
        x.insert(x.end(), c.begin(), c.end());
    const RdaResult rda = rda_of(d.y, d.n, d.p, x, 6, 3);
    EXPECT_EQ(rda.conditions_used, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(rda.conditions_left_out, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(rda.used, (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(rda.left_out, (std::vector<std::int32_t>{4}));
    EXPECT_EQ(rda.condition_rank, 2);
    EXPECT_EQ(rda.rank, 2);
}

// vegan's adjusted R2 of a partial model: that of conditions and
// constraints together less that of the conditions alone.
TEST(PartialRda, AdjustedRSquaredIsTheDifferenceOfTwoAdjustments)
{
    const Data d = make_data(5);
    const RdaResult partial = rda_of(d.y, d.n, d.p, d.x, d.q, d.conditions);
    const RdaResult both = rda_of(d.y, d.n, d.p, d.x, d.q, 0);
    const RdaResult conditions = rda_of(d.y, d.n, d.p, std::vector<double>(d.x.begin(), d.x.begin() + 2 * d.n), 2, 0);
    const auto want = *adjusted_r_squared(both, d.n) - *adjusted_r_squared(conditions, d.n);
    ASSERT_TRUE(adjusted_r_squared(partial, d.n).has_value());
    EXPECT_NEAR(*adjusted_r_squared(partial, d.n), want, 1e-14);
    expect_relative(r_squared(partial), partial.constrained_variance / partial.total_variance, 0.0, "R2");
    // No residual degree of freedom, no adjustment.
    const Data small = make_data(6);
    const RdaResult full = rda_of(small.y, 7, small.p, std::vector<double>(small.x.begin(), small.x.begin() + 6 * 7),
                                  6, 2);
    EXPECT_FALSE(adjusted_r_squared(full, 7).has_value());
}

PermutationTestResult test_of(const Data& d, const RdaResult& rda, TestBy by, int threads, std::int64_t count = 199,
                              double cutoff = 1.0, std::vector<TestTerm> terms = {})
{
    PermutationTestInput in;
    in.y = d.y.data();
    in.ld = d.n;
    in.n = d.n;
    in.p = d.p;
    in.centred_x = &rda.centred_x;
    in.conditions = rda.conditions_used;
    in.used = rda.used;
    in.terms = terms.empty() ? d.terms : terms;
    in.by = by;
    in.site_scores = &rda.site_scores;
    in.axes = rda.axes;
    in.cutoff = cutoff;
    Permutations permutations;
    permutations.count = count;
    permutations.seed = 17;
    auto result = permutation_test(in, permutations, threads);
    EXPECT_TRUE(std::holds_alternative<PermutationTestResult>(result));
    return std::get<PermutationTestResult>(result);
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

TEST(PartialTests, SameBitsForAnyThreadCount)
{
    const Data d = make_data(7);
    for (const std::int32_t conditions : {0, 2}) {
        const RdaResult rda = rda_of(d.y, d.n, d.p, d.x, d.q, conditions);
        for (const TestBy by : {TestBy::model, TestBy::margin, TestBy::terms, TestBy::axis}) {
            SCOPED_TRACE("conditions " + std::to_string(conditions) + ", test " + std::to_string(static_cast<int>(by)));
            std::vector<TestTerm> terms = d.terms;
            if (conditions == 0)
                terms.insert(terms.begin(), {{"z0", {0}}, {"z1", {1}}});
            const PermutationTestResult one = test_of(d, rda, by, 1, 199, 1.0, terms);
            for (const int threads : {2, 8}) {
                const PermutationTestResult many = test_of(d, rda, by, threads, 199, 1.0, terms);
                ASSERT_EQ(one.rows.size(), many.rows.size());
                for (std::size_t i = 0; i < one.rows.size(); ++i) {
                    EXPECT_EQ(one.rows[i].term, many.rows[i].term);
                    EXPECT_TRUE(same_bits(one.rows[i].variance, many.rows[i].variance)) << one.rows[i].term;
                    EXPECT_TRUE(same_bits(one.rows[i].f, many.rows[i].f)) << one.rows[i].term;
                    EXPECT_TRUE(same_bits(one.rows[i].p, many.rows[i].p)) << one.rows[i].term;
                }
            }
        }
    }
}

// The tests agree where their models do: the last term given the ones
// before it is the last term given all the others, the terms' variances
// add up to the model's, one term tested by terms is the model test, and
// the axes' variances are the eigenvalues, the first axis's F that of the
// first eigenvalue.
TEST(PartialTests, TheTestsAgreeWhereTheirModelsDo)
{
    const Data d = make_data(8);
    const RdaResult rda = rda_of(d.y, d.n, d.p, d.x, d.q, d.conditions);
    const PermutationTestResult model = test_of(d, rda, TestBy::model, 2);
    const PermutationTestResult margin = test_of(d, rda, TestBy::margin, 2);
    const PermutationTestResult terms = test_of(d, rda, TestBy::terms, 2);
    const PermutationTestResult axis = test_of(d, rda, TestBy::axis, 2);
    ASSERT_EQ(terms.rows.size(), 4u);
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].df, 4);
    EXPECT_EQ(model.rows[1].df, d.n - 1 - 2 - 4);
    expect_relative(model.rows[0].variance, rda.constrained_variance, 1e-13, "the model's variance");
    expect_relative(model.rows[1].variance, rda.unconstrained_variance, 1e-13, "the residual");
    double sum = 0.0;
    for (std::size_t t = 0; t < 3; ++t) {
        sum += terms.rows[t].variance;
        EXPECT_EQ(terms.rows[t].df, d.terms[t].columns.size() == 2 ? 2 : 1);
    }
    expect_relative(sum, model.rows[0].variance, 1e-13, "the terms together");
    expect_relative(*terms.rows[2].f, *margin.rows[2].f, 1e-12, "the last term's F");
    EXPECT_EQ(terms.rows[2].p, margin.rows[2].p);
    for (const auto* test : {&margin, &terms, &axis})
        EXPECT_EQ(test->rows.back().variance, model.rows[1].variance);

    const PermutationTestResult one_term =
        test_of(d, rda, TestBy::terms, 2, 199, 1.0, {{"all", {2, 3, 4, 5}}});
    expect_relative(*one_term.rows[0].f, *model.rows[0].f, 1e-12, "one term's F");
    EXPECT_EQ(one_term.rows[0].p, model.rows[0].p);

    ASSERT_EQ(axis.rows.size(), static_cast<std::size_t>(rda.axes) + 1);
    for (std::int32_t k = 0; k < rda.axes; ++k) {
        EXPECT_EQ(axis.rows[static_cast<std::size_t>(k)].term, "RDA" + std::to_string(k + 1));
        EXPECT_EQ(axis.rows[static_cast<std::size_t>(k)].df, 1);
        expect_relative(axis.rows[static_cast<std::size_t>(k)].variance, rda.eigenvalues[static_cast<std::size_t>(k)],
                        1e-12, "axis " + std::to_string(k + 1));
    }
    const double residual = model.rows[1].variance / model.rows[1].df;
    expect_relative(*axis.rows[0].f, rda.eigenvalues[0] / residual, 1e-12, "the first axis's F");
}

// No p after the first axis whose p passes the cutoff; its own p is given.
TEST(PartialTests, CutoffEndsTheAxesAfterTheFirstAbove)
{
    const Data d = make_data(9);
    const RdaResult rda = rda_of(d.y, d.n, d.p, d.x, d.q, d.conditions);
    const PermutationTestResult all = test_of(d, rda, TestBy::axis, 1, 99);
    std::size_t above = 0;
    while (above + 1 < all.rows.size() && *all.rows[above].p <= 0.05)
        ++above;
    ASSERT_LT(above + 1, all.rows.size()) << "every axis below the cutoff";
    const PermutationTestResult cut = test_of(d, rda, TestBy::axis, 1, 99, 0.05);
    ASSERT_EQ(cut.rows.size(), all.rows.size());
    for (std::size_t k = 0; k + 1 < cut.rows.size(); ++k) {
        EXPECT_EQ(cut.rows[k].f, all.rows[k].f);
        EXPECT_EQ(cut.rows[k].p.has_value(), k <= above) << k;
        if (k <= above) {
            EXPECT_EQ(cut.rows[k].p, all.rows[k].p);
        }
    }
}

// A term that the terms before it span adds nothing: no test, no rows.
TEST(PartialTests, TermSpannedByTheOnesBeforeHasNoTest)
{
    Data d = make_data(10);
    // Column 6: a + b, a term of its own after a and b.
    for (std::int32_t i = 0; i < d.n; ++i)
        d.x.push_back(d.x[static_cast<std::size_t>(2 * d.n + i)] + d.x[static_cast<std::size_t>(3 * d.n + i)]);
    d.q = 7;
    const RdaResult rda = rda_of(d.y, d.n, d.p, d.x, d.q, d.conditions);
    EXPECT_EQ(rda.left_out, (std::vector<std::int32_t>{6}));
    const std::vector<TestTerm> terms = {{"a", {2}}, {"b", {3}}, {"a+b", {6}}, {"f", {4, 5}}};
    const PermutationTestResult t = test_of(d, rda, TestBy::terms, 1, 99, 1.0, terms);
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.rows[2].term, "a+b");
    EXPECT_EQ(t.rows[2].df, 0);
    EXPECT_FALSE(t.rows[2].f.has_value());
    EXPECT_EQ(t.aliased, (std::vector<std::string>{"a+b"}));
    EXPECT_EQ(t.rows[3].df, 2);
    EXPECT_TRUE(t.rows[3].p.has_value());
}

} // namespace
