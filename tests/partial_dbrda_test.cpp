// The partial db-RDA: of Euclidean distances it is the partial RDA, fit
// and tests by every route (the tests by axis from its own site scores);
// conditions that span the constraints leave no axis; the same bits for
// any thread count. vegan's own numbers are compared by
// tests/dbrda/vegan_cli_test.sh and vegan_cli_tests_test.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <variant>
#include <vector>

#include "rda/dbrda.h"
#include "rda/distances.h"
#include "rda/permutation_anova.h"
#include "rda/rda.h"

namespace {

using namespace species_scores;

// 30 sites, 12 species; columns: c0, c1 (the conditions of the cases that
// have two), then a, b and s = c0 + a, which the conditions and a span.
struct Data {
    // q counts every column of x, the conditions included. Both tables are stored column by
    // column, so site i of column c lies at c * n + i.
    std::int32_t n = 30, p = 12, q = 5;
    std::vector<double> y, x;
};

Data make_data(unsigned seed)
{
    Data d;
    // The engine's numbers are fixed by the standard, but normal_distribution may turn them into
    // other values under another standard library. The tests therefore compare two computed
    // results and never a stored score. Adding or moving a draw changes all the data after it.
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    d.x.resize(static_cast<std::size_t>(d.n * d.q));
    for (std::int32_t i = 0; i < d.n; ++i) {
        auto at = [&](std::int32_t c) -> double& { return d.x[static_cast<std::size_t>(c * d.n + i)]; };
        at(0) = normal(rng);
        // c1 leans on c0 and a leans on c1, so the constraints overlap with the conditions and
        // taking the conditions out really changes the fit. Each column reads earlier ones of the
        // same site, so the order of these lines matters.
        at(1) = normal(rng) + 0.5 * at(0);
        at(2) = normal(rng) + 0.3 * at(1);
        at(3) = normal(rng);
        // An exact sum, up to rounding: the five columns have rank 4, and s is the one to be left
        // out whenever c0 and a come before it.
        at(4) = at(0) + at(2);
    }
    d.y.resize(static_cast<std::size_t>(d.n * d.p));
    for (std::int32_t j = 0; j < d.p; ++j)
        for (std::int32_t i = 0; i < d.n; ++i) {
            double v = std::fabs(normal(rng)) * 3.0;
            // Only the first four columns shape the species; s would add nothing new. The weights
            // vary by species: j = 0 takes 1.5 from all four, while j = 6 takes 1.5 from c0 and c1
            // (6 is divisible by 2 and 3) and -0.4 from a and b.
            for (std::int32_t c = 0; c < 4; ++c)
                v = v + (j % (c + 2) == 0 ? 1.5 : -0.4) * d.x[static_cast<std::size_t>(c * d.n + i)];
            d.y[static_cast<std::size_t>(j * d.n + i)] = std::fabs(v); // counts are never negative
        }
    return d;
}

Distances distances_of(const Data& d, DistanceMethod method)
{
    Distances out;
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and cannot
    // stand in a function that returns one. After a failure the caller still goes on with whatever
    // is in out.
    EXPECT_FALSE(compute_distances(d.y.data(), d.n, d.n, d.p, method, false, 1, out));
    return out;
}

DbrdaResult dbrda_of(const Data& d, const Distances& distances, std::int32_t conditions, AdditiveConstant add,
                     int threads)
{
    DbrdaInput in;
    // Only a pointer into the caller's distances, which must live until compute_dbrda returns.
    in.d = distances.d.data();
    in.n = d.n;
    in.add = add;
    in.x = d.x;
    in.q = d.q;
    // The first columns of x, this many, are the conditions; the rest are the constraints. The
    // order of columns in Data thus decides which is which.
    in.conditions = conditions;
    DbrdaResult result;
    EXPECT_FALSE(compute_dbrda(in, threads, result));
    return result;
}

// The reference the db-RDA is held against: the same x and the same split into conditions and
// constraints, but fit from the species table itself, on one thread.
RdaResult rda_of(const Data& d, std::int32_t conditions)
{
    RdaInput in;
    in.y = d.y.data();
    in.ld = d.n;
    in.n = d.n;
    in.p = d.p;
    in.x = d.x;
    in.q = d.q;
    in.conditions = conditions;
    return compute_rda(in, 1);
}

// Gower's centred matrix -1/2 H D^2 H of distances divided by `divisor`.
std::vector<double> gower_of(const Distances& distances, std::int32_t n, double divisor)
{
    const auto m = static_cast<std::size_t>(n);
    std::vector<double> g(m * m);
    for (std::size_t k = 0; k < g.size(); ++k) {
        // Divided before squaring, so the squares shrink by divisor squared: with sqrt(29) each
        // squared distance is divided by 29, which is n - 1, and the matrix is on the scale of
        // variances.
        const double v = distances.d[k] / divisor;
        g[k] = -0.5 * v * v;
    }
    // The distances are symmetric, so the column means are the row means too and one vector serves
    // both.
    std::vector<double> means(m, 0.0);
    double grand = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t i = 0; i < m; ++i)
            means[j] = means[j] + g[j * m + i];
        means[j] = means[j] / static_cast<double>(n);
        grand = grand + means[j];
    }
    grand = grand / static_cast<double>(n);
    // Afterwards each row and column sums to zero. Two sites at distance 2 with divisor 1 start as
    // 0 and -2, with means and grand mean -1; the diagonal becomes 0 + 1 + 1 - 1 = 1 and the rest
    // -2 + 1 + 1 - 1 = -1, the products of points at 1 and -1.
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = 0; i < m; ++i)
            g[j * m + i] = g[j * m + i] - means[i] - means[j] + grand;
    return g;
}

// The second argument is the reference and must not be zero: 0 against 0 gives NaN, which fails
// every EXPECT_LT.
double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// The largest difference of two n x k score tables, each column up to its
// sign, relative to the column's largest score.
double scores_difference(const std::vector<double>& a, const std::vector<double>& b, std::int32_t n, std::int32_t k)
{
    double worst = 0.0;
    for (std::int32_t c = 0; c < k; ++c) {
        double dot = 0.0, largest = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i + c * n);
            dot = dot + a[at] * b[at];
            largest = std::fmax(largest, std::fabs(b[at]));
        }
        // An axis is fixed only up to its direction, so the sign of the dot product turns a to
        // face b. For a = (-1, 2) and b = (1, -2) the dot is -5, the sign -1, and the difference
        // 0.
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i + c * n);
            worst = std::fmax(worst, std::fabs(sign * a[at] - b[at]) / largest);
        }
    }
    return worst;
}

TEST(PartialDbrda, OnEuclideanDistancesItIsThePartialRda)
{
    const Data d = make_data(7);
    const Distances euclidean = distances_of(d, DistanceMethod::euclidean);
    // The expected ranks are written out, so that two fits which agree on a wrong rank still fail.
    // Of the four independent columns each condition takes one away from the constraints: 4, 3, 2.
    const struct {
        const char* name;
        std::int32_t conditions, condition_rank, rank;
    } rows[] = {
        {"no condition", 0, 0, 4},
        {"one condition", 1, 1, 3},
        {"two conditions", 2, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RdaResult rda = rda_of(d, row.conditions);
        const DbrdaResult db = dbrda_of(d, euclidean, row.conditions, AdditiveConstant::none, 1);
        ASSERT_EQ(rda.condition_rank, row.condition_rank);
        ASSERT_EQ(rda.rank, row.rank);
        EXPECT_EQ(db.rda.condition_rank, rda.condition_rank);
        EXPECT_EQ(db.rda.rank, rda.rank);
        EXPECT_EQ(db.rda.conditions_used, rda.conditions_used);
        EXPECT_EQ(db.rda.conditions_left_out, rda.conditions_left_out);
        EXPECT_EQ(db.rda.used, rda.used);
        EXPECT_EQ(db.rda.left_out, rda.left_out);
        EXPECT_EQ(db.rda.left_out, std::vector<std::int32_t>{4});
        // Fatal on a mismatch, since the loops below index the db-RDA's vectors by the sizes of
        // the RDA's.
        ASSERT_EQ(db.rda.axes, rda.axes);
        for (std::size_t k = 0; k < rda.eigenvalues.size(); ++k)
            EXPECT_LT(relative(db.rda.eigenvalues[k], rda.eigenvalues[k]), 1e-12) << k;
        EXPECT_LT(relative(db.rda.total_variance, rda.total_variance), 1e-12);
        // With no condition both values are zero and a relative difference would be 0 / 0, so that
        // case asks for an exact zero.
        if (row.conditions > 0)
            EXPECT_LT(relative(db.rda.conditional_variance, rda.conditional_variance), 1e-12);
        else
            EXPECT_EQ(db.rda.conditional_variance, 0.0);
        EXPECT_LT(relative(db.rda.constrained_variance, rda.constrained_variance), 1e-12);
        EXPECT_LT(relative(db.rda.unconstrained_variance, rda.unconstrained_variance), 1e-12);
        // The residual part of rank p: the rest of the variance.
        EXPECT_EQ(db.residual_eigenvalues.size(), static_cast<std::size_t>(d.p));
        EXPECT_LT(relative(db.residual_variance, rda.unconstrained_variance), 1e-12);
        // Looser than the 1e-12 of the eigenvalues: eigenvectors take up more rounding error when
        // eigenvalues lie close together.
        EXPECT_LT(scores_difference(db.rda.site_scores, rda.site_scores, d.n, rda.axes), 1e-10);
        EXPECT_LT(relative(db.r_squared, r_squared(rda)), 1e-12);
        ASSERT_TRUE(db.adjusted_r_squared);
        EXPECT_LT(relative(*db.adjusted_r_squared, *adjusted_r_squared(rda, d.n)), 1e-12);
        for (const std::int32_t c : rda.used) {
            // Absolute values, because each axis may point either way in the two fits.
            const std::vector<double> ours = biplot_scores(db.rda, d.n, c), theirs = biplot_scores(rda, d.n, c);
            for (std::size_t k = 0; k < ours.size(); ++k)
                EXPECT_NEAR(std::fabs(ours[k]), std::fabs(theirs[k]), 1e-10);
        }
    }
}

// The tests of the partial db-RDA, from its Gower matrix and its own site
// scores, are the partial RDA's: the same F's, p's and variances.
TEST(PartialDbrda, ItsTestsAreThePartialRdas)
{
    const Data d = make_data(11);
    const Distances euclidean = distances_of(d, DistanceMethod::euclidean);
    const RdaResult rda = rda_of(d, 2);
    const DbrdaResult db = dbrda_of(d, euclidean, 2, AdditiveConstant::none, 1);
    // An exact comparison will do, as the square root is correctly rounded; 29 is n - 1.
    ASSERT_EQ(db.divisor, std::sqrt(29.0));
    const std::vector<double> g = gower_of(euclidean, d.n, db.divisor);
    Permutations permutations;
    // Both routes get the same count and seed, so they can be compared permutation by permutation.
    // The exact check of p below depends on that.
    permutations.count = 99;
    permutations.seed = 5;
    for (const TestBy by : {TestBy::model, TestBy::margin, TestBy::terms, TestBy::axis}) {
        SCOPED_TRACE(static_cast<int>(by));
        // One input for both routes; only the parts taken from the fit differ. It holds pointers
        // to the fit's centred_x and site_scores, so the fit must outlive the test call.
        auto input_of = [&](const RdaResult& fit) {
            PermutationTestInput in;
            in.y = d.y.data();
            in.ld = d.n;
            in.n = d.n;
            in.p = d.p;
            in.centred_x = &fit.centred_x;
            in.conditions = fit.conditions_used;
            // Column 4 is named here although the conditions and a span it, so both routes must
            // also agree on a term with nothing of its own to explain.
            in.used = {2, 3, 4};
            in.terms = {{"a", {2}}, {"b", {3}}, {"s", {4}}};
            in.by = by;
            in.site_scores = &fit.site_scores;
            in.axes = fit.axes;
            return in;
        };
        const auto theirs = permutation_test(input_of(rda), permutations, 1);
        const auto ours = cross_product_test(input_of(db.rda), g.data(), d.n, 1.0, permutations, 1);
        ASSERT_TRUE(std::holds_alternative<PermutationTestResult>(theirs));
        ASSERT_TRUE(std::holds_alternative<PermutationTestResult>(ours));
        const auto& a = std::get<PermutationTestResult>(ours).rows;
        const auto& b = std::get<PermutationTestResult>(theirs).rows;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(b[k].term);
            EXPECT_EQ(a[k].term, b[k].term);
            EXPECT_EQ(a[k].df, b[k].df);
            // Measured against the total variance, because a term's own variance can be close to
            // zero, where a relative difference would only show rounding.
            EXPECT_NEAR(a[k].variance, b[k].variance, 1e-12 * rda.total_variance);
            // A row may have no F; both routes must agree on that before either value is read.
            ASSERT_EQ(a[k].f.has_value(), b[k].f.has_value());
            if (b[k].f) {
                EXPECT_LT(relative(*a[k].f, *b[k].f), 1e-9);
            }
            EXPECT_EQ(a[k].p, b[k].p);
        }
    }
}

// Conditions that span every constraint leave none: the inertia is the
// conditions' and the residual part's.
TEST(PartialDbrda, ConditionsThatSpanTheConstraintsLeaveNoAxis)
{
    Data d = make_data(3);
    d.q = 4; // c0, c1, a, then s = c0 + a as the one constraint
    // Takes out b, the elements 90 to 119, so s moves from column 4 to column 3 and follows its
    // conditions directly.
    d.x.erase(d.x.begin() + 3 * d.n, d.x.begin() + 4 * d.n);
    // The temporary distances live until the end of this full expression, so the pointer dbrda_of
    // keeps to them holds through the fit.
    const DbrdaResult db = dbrda_of(d, distances_of(d, DistanceMethod::bray), 3, AdditiveConstant::none, 1);
    EXPECT_EQ(db.rda.condition_rank, 3);
    EXPECT_EQ(db.rda.rank, 0);
    EXPECT_EQ(db.rda.axes, 0);
    EXPECT_EQ(db.rda.left_out, std::vector<std::int32_t>{3});
    EXPECT_EQ(db.r_squared, 0.0);
    EXPECT_GT(db.rda.conditional_variance, 0.0);
    EXPECT_LT(relative(db.rda.conditional_variance + db.residual_variance, db.rda.total_variance), 1e-12);
}

TEST(PartialDbrda, TheSameBitsForAnyThreadCount)
{
    const Data d = make_data(19);
    const Distances bray = distances_of(d, DistanceMethod::bray);
    for (const AdditiveConstant add : {AdditiveConstant::none, AdditiveConstant::lingoes}) {
        const DbrdaResult one = dbrda_of(d, bray, 2, add, 1);
        // Seven does not divide the 30 sites evenly, so shares of unequal size are tried as well.
        for (const int threads : {2, 7}) {
            const DbrdaResult many = dbrda_of(d, bray, 2, add, threads);
            // No tolerance here or below: a sum added up in an order that depends on the threads
            // would be enough to fail.
            EXPECT_EQ(many.rda.conditional_variance, one.rda.conditional_variance);
            EXPECT_EQ(many.rda.eigenvalues, one.rda.eigenvalues);
            EXPECT_EQ(many.rda.site_scores, one.rda.site_scores);
            EXPECT_EQ(many.residual_eigenvalues, one.residual_eigenvalues);
            EXPECT_EQ(many.adjusted_r_squared, one.adjusted_r_squared);
        }
    }
}

} // namespace
