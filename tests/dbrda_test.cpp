// The db-RDA: on Euclidean distances it is the RDA; the additive
// constants leave no negative eigenvalue; its refusals; and the same bits
// for any thread count. Its values against vegan's dbrda() are compared by
// tests/dbrda/vegan_test.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rda/dbrda.h"
#include "rda/distances.h"
#include "rda/rda.h"

namespace {

using namespace species_scores;

// n sites of p species (counts with zeros) and q explanatory columns, the
// last a sum of two others (left out by the decomposition).
struct Data {
    std::int32_t n = 0, p = 0, q = 0;
    // Both are stored column by column with n values a column and no padding, so n also serves as
    // leading dimension.
    std::vector<double> y, x;
};

// Gives the same data for the same arguments, so a test can call it again or compare methods on
// equal input. The scale multiplies the counts alone and leaves the explanatory columns as they
// are.
Data data(std::int32_t n, std::int32_t p, double scale)
{
    Data d{n, p, 4, {}, {}};
    // A fixed start and plain 64-bit arithmetic, which wraps by definition, give the same numbers
    // with any standard library; the standard distributions do not promise that.
    std::uint64_t state = 2024;
    auto draw = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly, and the division by 2^53 brings
        // them to the range from 0 to just below 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (std::int32_t i = 0; i < n * p; ++i) {
        const double u = draw();
        // About two values in five become zero. The rest run from 8 to 19 before scaling: 0.65
        // gives 13, or 0.13 with a scale of 0.01.
        d.y.push_back(u < 0.4 ? 0.0 : std::floor(u * 20.0) * scale);
    }
    for (std::int32_t i = 0; i < 3 * n; ++i)
        d.x.push_back(draw() * 10.0);
    // Adds the first column and the second, which starts at n. The fourth column is then
    // dependent, so the rank is 3 at most.
    for (std::int32_t i = 0; i < n; ++i)
        d.x.push_back(d.x[static_cast<std::size_t>(i)] + d.x[static_cast<std::size_t>(n + i)]);
    return d;
}

Distances distances_of(const Data& d, DistanceMethod method)
{
    Distances out;
    // The function returns a failure or nothing, so false means that it succeeded.
    EXPECT_FALSE(compute_distances(d.y.data(), d.n, d.n, d.p, method, false, 1, out));
    return out;
}

// With `later`, the residual part is decomposed apart, after the fit.
DbrdaResult dbrda_of(const Data& d, const Distances& distances, AdditiveConstant add, bool square_root,
                     int threads, bool later = false)
{
    DbrdaInput in;
    in.d = distances.d.data();
    in.n = d.n;
    in.add = add;
    in.square_root = square_root;
    in.x = d.x;
    in.q = d.q;
    DbrdaResult result;
    ResidualPart residual;
    // Without a place for the residual part, the fit decomposes it at once. With one, the residual
    // eigenvalues stay empty until decompose_residual fills them in, which must be given the same
    // result after the fit.
    EXPECT_FALSE(compute_dbrda(in, threads, result, later ? &residual : nullptr));
    if (later) {
        EXPECT_TRUE(result.residual_eigenvalues.empty());
        EXPECT_FALSE(decompose_residual(residual, threads, result));
    }
    return result;
}

RdaResult rda_of(const Data& d)
{
    RdaInput in;
    in.y = d.y.data();
    in.ld = d.n;
    in.n = d.n;
    in.p = d.p;
    in.x = d.x;
    in.q = d.q;
    return compute_rda(in, 1);
}

// The second argument is the reference and must not be zero.
double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// The largest difference of two n x k score tables, each column up to its
// sign, relative to the column's largest score.
double scores_difference(const std::vector<double>& a, const std::vector<double>& b, std::int32_t n, std::int32_t k)
{
    double worst = 0.0;
    for (std::int32_t c = 0; c < k; ++c) {
        // An axis may point either way without being a different axis, so the sign of the dot
        // product decides whether to turn the first column: (1, -2) against (-1, 2) gives -5, and
        // after turning the difference is 0. The reference column needs at least one score other
        // than zero, as its largest divides the differences.
        double dot = 0.0, largest = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            dot += a[static_cast<std::size_t>(i + c * n)] * b[static_cast<std::size_t>(i + c * n)];
            largest = std::fmax(largest, std::fabs(b[static_cast<std::size_t>(i + c * n)]));
        }
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (std::int32_t i = 0; i < n; ++i)
            worst = std::fmax(worst, std::fabs(sign * a[static_cast<std::size_t>(i + c * n)] -
                                               b[static_cast<std::size_t>(i + c * n)]) /
                                         largest);
    }
    return worst;
}

TEST(Dbrda, OnEuclideanDistancesItIsTheRda)
{
    // Distances above 4 are divided by sqrt(n - 1): the RDA's variances.
    const Data d = data(30, 12, 1.0);
    const RdaResult rda = rda_of(d);
    const DbrdaResult db = dbrda_of(d, distances_of(d, DistanceMethod::euclidean), AdditiveConstant::none, false, 1);
    EXPECT_EQ(db.divisor, std::sqrt(29.0));
    // Three of the four explanatory columns are independent. The loops below index both results by
    // axis, so the counts are asserted before them.
    ASSERT_EQ(rda.axes, 3);
    ASSERT_EQ(db.rda.axes, rda.axes);
    EXPECT_EQ(db.rda.used, rda.used);
    EXPECT_EQ(db.rda.left_out, rda.left_out);
    EXPECT_EQ(db.negative_constrained, 0);
    EXPECT_EQ(db.negative_residual, 0);
    for (std::size_t k = 0; k < rda.eigenvalues.size(); ++k)
        EXPECT_LT(relative(db.rda.eigenvalues[k], rda.eigenvalues[k]), 1e-12) << k;
    EXPECT_LT(relative(db.rda.total_variance, rda.total_variance), 1e-12);
    EXPECT_LT(relative(db.rda.constrained_variance, rda.constrained_variance), 1e-12);
    // The residual part of rank p (below n - 1 - rank): the rest of the variance.
    EXPECT_EQ(db.residual_eigenvalues.size(), 12u);
    // The residual variance comes from the distances, while the reference is what the RDA's fit
    // leaves over; their agreement ties the two parts of the db-RDA to one total.
    EXPECT_LT(relative(db.residual_variance, rda.total_variance - rda.constrained_variance), 1e-12);
    EXPECT_LT(scores_difference(db.rda.site_scores, rda.site_scores, d.n, rda.axes), 1e-10);
    EXPECT_EQ(db.rda.centred_x, rda.centred_x);
    // Only the sizes are compared, because the two analyses may turn an axis differently and the
    // biplot scores turn with it.
    for (const std::int32_t c : rda.used) {
        const std::vector<double> ours = biplot_scores(db.rda, d.n, c), theirs = biplot_scores(rda, d.n, c);
        for (std::size_t k = 0; k < ours.size(); ++k)
            EXPECT_NEAR(std::fabs(ours[k]), std::fabs(theirs[k]), 1e-10);
    }
    // Each axis turned so that its largest site score is positive.
    for (std::int32_t c = 0; c < db.rda.axes; ++c) {
        // Keeps the sign of the score that is largest in absolute value, so that the check below
        // can see which way the axis points.
        double biggest = 0.0;
        for (std::int32_t i = 0; i < d.n; ++i) {
            const double v = db.rda.site_scores[static_cast<std::size_t>(i + c * d.n)];
            if (std::fabs(v) > std::fabs(biggest))
                biggest = v;
        }
        EXPECT_GT(biggest, 0.0);
    }
}

TEST(Dbrda, SmallDistancesAreAnalysedAsSumsOfSquares)
{
    // No distance above 4: the eigenvalues are the RDA's times n - 1.
    const Data d = data(30, 12, 0.01);
    const RdaResult rda = rda_of(d);
    const DbrdaResult db = dbrda_of(d, distances_of(d, DistanceMethod::euclidean), AdditiveConstant::none, false, 1);
    // The scaled values are at most 0.19, so over 12 species no distance can exceed sqrt(12) *
    // 0.19, about 0.66. That is far below 4 and the distances stay undivided.
    EXPECT_EQ(db.divisor, 1.0);
    ASSERT_EQ(db.rda.axes, rda.axes);
    // The factor is n - 1 for 30 sites: sums of squares on one side, variances on the other.
    for (std::size_t k = 0; k < rda.eigenvalues.size(); ++k)
        EXPECT_LT(relative(db.rda.eigenvalues[k], rda.eigenvalues[k] * 29.0), 1e-12) << k;
}

TEST(Dbrda, AdditiveConstantsLeaveNoNegativeEigenvalue)
{
    const Data d = data(25, 9, 1.0);
    const Distances bray = distances_of(d, DistanceMethod::bray);
    const DbrdaResult plain = dbrda_of(d, bray, AdditiveConstant::none, false, 1);
    // The Bray-Curtis distances must show negative eigenvalues without a constant, or the loop
    // below would prove nothing.
    ASSERT_GT(plain.negative_residual, 0);
    EXPECT_EQ(plain.additive_constant, 0.0);
    for (const AdditiveConstant add : {AdditiveConstant::lingoes, AdditiveConstant::cailliez}) {
        SCOPED_TRACE(add == AdditiveConstant::lingoes ? "lingoes" : "cailliez");
        const DbrdaResult db = dbrda_of(d, bray, add, false, 1);
        EXPECT_GT(db.additive_constant, 0.0);
        EXPECT_EQ(db.negative_constrained, 0);
        EXPECT_EQ(db.negative_residual, 0);
        // Every axis but the one lost to the constant column is real.
        EXPECT_EQ(db.rda.axes + static_cast<std::int32_t>(db.residual_eigenvalues.size()), d.n - 1);
    }
    // Euclidean distances need no constant.
    const Distances euclidean = distances_of(d, DistanceMethod::euclidean);
    // Nine species span at most nine dimensions, so with 25 sites many eigenvalues are zero in
    // theory and may come out slightly negative by rounding. The exact 0 asks that such traces do
    // not bring in a constant.
    for (const AdditiveConstant add : {AdditiveConstant::lingoes, AdditiveConstant::cailliez})
        EXPECT_EQ(dbrda_of(d, euclidean, add, false, 1).additive_constant, 0.0);
}

TEST(Dbrda, WithoutExplanatoryColumnsAllIsResidual)
{
    const Data d = data(20, 8, 1.0);
    const Distances bray = distances_of(d, DistanceMethod::bray);
    // The explanatory columns keep their defaults, which is how a caller asks for an analysis
    // without any.
    DbrdaInput in;
    in.d = bray.d.data();
    in.n = d.n;
    DbrdaResult db;
    ASSERT_FALSE(compute_dbrda(in, 1, db));
    EXPECT_EQ(db.rda.axes, 0);
    EXPECT_EQ(db.rda.rank, 0);
    // Exactly zero, since no axis is fitted; the total is compared with a tolerance because it is
    // summed from computed parts.
    EXPECT_EQ(db.r_squared, 0.0);
    EXPECT_LT(relative(db.residual_variance, db.rda.total_variance), 1e-12);
}

TEST(Dbrda, Refusals)
{
    struct Row {
        const char* name;
        std::int32_t n;
        std::vector<double> d;
        // Counted from 1, with the later site first: in the negative case the -2 at index 2 is row
        // 3 of column 1, giving 3 and 1. Both are 0 when the fault belongs to no pair, as with a
        // single site.
        std::int32_t site, other_site;
        std::string text;
    };
    const Row rows[] = {
        {"one site", 1, {0}, 0, 0, "fewer than two sites"},
        {"negative", 3, {0, 1, -2, 1, 0, 1, -2, 1, 0}, 3, 1, "a negative distance"},
        {"not a number", 3, {0, 1, 2, 1, 0, std::nan(""), 2, std::nan(""), 0}, 3, 2,
         "a distance that is not a finite number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DbrdaInput in;
        in.d = row.d.data();
        in.n = row.n;
        DbrdaResult result;
        const auto failure = compute_dbrda(in, 1, result);
        // Stops the test here if there is no failure, because the next lines read from it.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->site, row.site);
        EXPECT_EQ(failure->other_site, row.other_site);
        EXPECT_EQ(failure->text, row.text);
    }
}

// 41 sites, and 150, whose decompositions are shared among threads; the
// residual part decomposed with the fit or after it.
TEST(Dbrda, TheSameBitsForAnyThreadCount)
{
    for (const std::int32_t sites : {41, 150}) {
        SCOPED_TRACE(sites);
        const Data d = data(sites, 15, 1.0);
        const Distances bray = distances_of(d, DistanceMethod::bray);
        for (const AdditiveConstant add :
             {AdditiveConstant::none, AdditiveConstant::lingoes, AdditiveConstant::cailliez})
            for (const bool square_root : {false, true}) {
                // One thread with the residual part decomposed in the fit is the reference. Each
                // of the six settings of constant and square root is then compared with four other
                // ways: 2 or 7 threads, residual part with the fit or later.
                const DbrdaResult one = dbrda_of(d, bray, add, square_root, 1);
                for (const int threads : {2, 7})
                    for (const bool later : {false, true}) {
                        const DbrdaResult many = dbrda_of(d, bray, add, square_root, threads, later);
                        // Vectors are compared in length and value with no tolerance, so a sum
                        // added up in another order by the threads would show here.
                        EXPECT_EQ(many.rda.eigenvalues, one.rda.eigenvalues);
                        EXPECT_EQ(many.rda.site_scores, one.rda.site_scores);
                        EXPECT_EQ(many.residual_eigenvalues, one.residual_eigenvalues);
                        EXPECT_EQ(many.residual_variance, one.residual_variance);
                        EXPECT_EQ(many.negative_residual, one.negative_residual);
                        EXPECT_EQ(many.rda.total_variance, one.rda.total_variance);
                        EXPECT_EQ(many.additive_constant, one.additive_constant);
                    }
            }
    }
}

} // namespace
