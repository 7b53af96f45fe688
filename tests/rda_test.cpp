// The RDA's numerics: the decomposition that keeps columns in order and
// leaves out the aliased, the design of factors, the transforms, and the
// analysis itself: its invariants, and the same bits for any thread count
// and any cache sizes the library is told.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rda/design_matrix.h"
#include "rda/householder_qr.h"
#include "rda/rda.h"
#include "rda/transform.h"

namespace {

using namespace species_scores;

// Columns as a matrix: n rows, column by column.
std::vector<double> matrix_of(const std::vector<std::vector<double>>& columns)
{
    // Each column is appended whole, so with n rows element i of column c lands at c * n + i.
    // Nothing checks the lengths: columns of unequal size would shift all that follow.
    std::vector<double> x;
    for (const auto& column : columns)
        x.insert(x.end(), column.begin(), column.end());
    return x;
}

TEST(Rda, DecompositionLeavesOutColumnsThatAddNothing)
{
    const std::vector<double> a = {1, 2, 3, 4, 5, 7}, b = {2, 1, 0, 3, 1, 1}, c = {0, 1, 1, 0, 2, 5};
    std::vector<double> twice_a_less_b(6), nearly_a(6);
    for (std::size_t i = 0; i < 6; ++i) {
        twice_a_less_b[i] = 2 * a[i] - b[i];
        // The alternating sign keeps nearly_a from being a plain multiple of a: once a is taken
        // out, about 1e-9 of its length is left, small but not zero.
        nearly_a[i] = a[i] * (1 + 1e-9 * (i % 2 == 0 ? 1 : -1)); // within R's 1e-7 of a
    }
    const struct {
        std::vector<std::vector<double>> columns;
        // Indices into the given columns: the first rank entries are the columns kept, in their
        // given order, and those left out follow. For {a, 2a - b, b, c} column 2 is the redundant
        // one, as b = 2a - (2a - b), which gives {0, 1, 3, 2}.
        std::vector<std::int32_t> order;
        std::int32_t rank;
    } rows[] = {
        {{a, b, c}, {0, 1, 2}, 3},
        {{a, twice_a_less_b, b, c}, {0, 1, 3, 2}, 3}, // the later of a combination goes
        {{a, b, twice_a_less_b, c}, {0, 1, 3, 2}, 3},
        {{a, nearly_a, b}, {0, 2, 1}, 2},
        {{std::vector<double>(6, 0.0), a, b}, {1, 2, 0}, 2}, // a column of zeros
    };
    for (const auto& row : rows) {
        const HouseholderQr qr =
            householder_qr(matrix_of(row.columns), 6, static_cast<std::int32_t>(row.columns.size()), alias_tolerance);
        EXPECT_EQ(qr.rank, row.rank);
        EXPECT_EQ(qr.order, row.order);
    }
}

// Q1 Q1' y is the least-squares fit: its residual is orthogonal to every
// column, and applying Q' then Q gives y back.
TEST(Rda, ReflectorsFitByLeastSquares)
{
    const std::vector<double> a = {1, 2, 3, 4, 5, 7}, b = {2, 1, 0, 3, 1, 1};
    const HouseholderQr qr = householder_qr(matrix_of({a, b}), 6, 2, alias_tolerance);
    const std::vector<double> y = {0.5, -1, 2, 0.25, 3, -2};
    std::vector<double> round = y;
    apply_qt_column(qr, round.data());
    apply_q(qr, round.data(), 6, 1, 1);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(round[i], y[i], 1e-14);
    std::vector<double> fit = y;
    apply_qt_column(qr, fit.data());
    // The rank is 2, so after Q' the first two entries hold the part of y that a and b can
    // explain. Zeroing the other four before Q is applied leaves the projection of y onto those
    // columns.
    for (std::size_t i = 2; i < 6; ++i)
        fit[i] = 0.0;
    apply_q(qr, fit.data(), 6, 1, 1);
    for (const auto* column : {&a, &b}) {
        double dot = 0.0;
        for (std::size_t i = 0; i < 6; ++i)
            dot += (y[i] - fit[i]) * (*column)[i];
        EXPECT_NEAR(dot, 0.0, 1e-12);
    }
}

TEST(Rda, FactorsBecomeIndicatorsOfAllButTheFirstLevel)
{
    // The flag marks a factor: a numeric column fills the list of numbers and leaves the labels
    // empty, a factor does the reverse.
    std::vector<ExplanatoryColumn> columns(2);
    columns[0] = {"pH", false, {4.5, 5.0, 6.1, 5.5, 4.9}, {}};
    columns[1] = {"use", true, {}, {"hay", "Graze", "hay", "mixed", "Graze"}};
    DesignMatrix design;
    ASSERT_FALSE(build_design(columns, 5, design));
    // Levels in byte order: "Graze" < "hay" < "mixed"; the first is the reference.
    EXPECT_EQ(design.names, (std::vector<std::string>{"pH", "use:hay", "use:mixed"}));
    // The term keeps all three levels, the reference included, though only two of them get a
    // column in the design.
    EXPECT_EQ(design.terms[1].levels, (std::vector<std::string>{"Graze", "hay", "mixed"}));
    // Each code is the site's index into the sorted levels: hay, Graze, hay, mixed, Graze becomes
    // 1, 0, 1, 2, 0.
    EXPECT_EQ(design.terms[1].codes, (std::vector<std::int32_t>{1, 0, 1, 2, 0}));
    // Leads from a design column back to the input column it came from: both indicators belong to
    // column 1, "use".
    EXPECT_EQ(design.term_of, (std::vector<std::int32_t>{0, 1, 1}));
    // Three columns of five sites end to end: pH as given, then 1 where the site is hay (sites 1
    // and 3), then 1 where it is mixed (site 4). A Graze site has 0 in both.
    EXPECT_EQ(design.x, (std::vector<double>{4.5, 5.0, 6.1, 5.5, 4.9, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0}));

    const struct {
        ExplanatoryColumn column;
        std::string text;
        // Tells the factor with a level for every site apart from the other two refusals, which
        // leave it false.
        bool every_site;
    } refused[] = {
        {{"depth", false, {2, 2, 2, 2, 2}, {}},
         "the variable \"depth\" has the same value at every site; it explains nothing",
         false},
        {{"soil", true, {}, {"a", "a", "a", "a", "a"}},
         "the factor \"soil\" has one level; it explains nothing",
         false},
        {{"plot", true, {}, {"p1", "p2", "p3", "p4", "p5"}},
         "the factor \"plot\" has a level for every site and would explain everything (R\xC2\xB2 = 1)",
         true},
    };
    for (const auto& row : refused) {
        // The pH column was accepted above, so a refusal here can only come from the second
        // column.
        const auto failure = build_design({columns[0], row.column}, 5, design);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->text, row.text);
        EXPECT_EQ(failure->every_site, row.every_site);
    }
}

TEST(Rda, TransformsRowByRow)
{
    // Two sites (rows) of three species, column by column.
    const std::vector<double> y = {1, 0, 3, 4, 0, 2};
    // Read by rows, the sites are (1, 3, 0) and (0, 4, 2). Hellinger divides by the row sums 4 and
    // 6 before the root; chord divides by the row lengths, the roots of 1 + 9 = 10 and 16 + 4 =
    // 20. The comparisons are exact, so the order of operations matters.
    std::vector<double> h = y;
    ASSERT_FALSE(transform_rows(h.data(), 2, 2, 3, Transform::hellinger, 1));
    EXPECT_EQ(
        h, (std::vector<double>{std::sqrt(1.0 / 4), 0, std::sqrt(3.0 / 4), std::sqrt(4.0 / 6), 0, std::sqrt(2.0 / 6)}));
    std::vector<double> c = y;
    ASSERT_FALSE(transform_rows(c.data(), 2, 2, 3, Transform::chord, 1));
    EXPECT_EQ(c, (std::vector<double>{1 / std::sqrt(10.0), 0, 3 / std::sqrt(10.0), 4 / std::sqrt(20.0), 0,
                                      2 / std::sqrt(20.0)}));
    std::vector<double> none = y;
    ASSERT_FALSE(transform_rows(none.data(), 2, 2, 3, Transform::none, 1));
    EXPECT_EQ(none, y);

    // The second site has no abundance at all, so its length is 0 and there is nothing to divide
    // by. Rows are reported counting from 1.
    std::vector<double> empty_site = {1, 0, 3, 0, 0, 0};
    auto failure = transform_rows(empty_site.data(), 2, 2, 3, Transform::chord, 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->row, 2);
    std::vector<double> negative = {1, 2, -3, 4, 1, 1};
    failure = transform_rows(negative.data(), 2, 2, 3, Transform::hellinger, 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->row, 1);
    EXPECT_EQ(failure->text, "a negative abundance, which the Hellinger transform cannot take");
}

struct Problem {
    // The values of y are n by p and those of x n by q, both stored column by column.
    std::int32_t n, p, q;
    std::vector<double> y, x;
};

// The seed fixes the data for a given standard library, but the distributions' algorithms differ
// between libraries, so the tests rely on properties of the result and not on particular values.
Problem problem(std::int32_t n, std::int32_t p, std::int32_t q, unsigned seed)
{
    Problem pr{n, p, q, {}, {}};
    std::mt19937 rng(seed);
    std::gamma_distribution<double> abundance(0.7, 3.0);
    std::normal_distribution<double> variable(0.0, 1.0);
    // The variables are drawn before the species because every third species (0, 3, 6, ...) adds
    // twice the first variable, x[0] to x[n - 1]. This gives the constrained axes something to
    // find.
    for (std::int64_t i = 0; i < std::int64_t{n} * q; ++i)
        pr.x.push_back(variable(rng));
    for (std::int32_t j = 0; j < p; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            pr.y.push_back(abundance(rng) + (j % 3 == 0 ? 2 * pr.x[static_cast<std::size_t>(i)] : 0.0));
    return pr;
}

RdaResult analyse(const Problem& pr, int threads)
{
    RdaInput input;
    // The input holds a bare pointer into pr, so pr has to outlive the call.
    input.y = pr.y.data();
    input.ld = pr.n;
    input.n = pr.n;
    input.p = pr.p;
    input.x = pr.x;
    input.q = pr.q;
    return compute_rda(input, threads);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different. The sizes are compared
    // first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The axes: eigenvalues decreasing and summing to the fitted variance,
// unit and orthogonal species axes with their largest element positive,
// site scores whose variance is each axis's eigenvalue.
TEST(Rda, AxesAreOrthonormalAndOriented)
{
    const Problem pr = problem(60, 25, 4, 3);
    const RdaResult rda = analyse(pr, 1);
    ASSERT_EQ(rda.axes, 4);
    ASSERT_EQ(rda.rank, 4);
    double sum = 0.0;
    for (std::int32_t k = 0; k < 4; ++k) {
        if (k > 0) {
            EXPECT_GE(rda.eigenvalues[static_cast<std::size_t>(k - 1)], rda.eigenvalues[static_cast<std::size_t>(k)]);
        }
        sum += rda.eigenvalues[static_cast<std::size_t>(k)];
        const double* u = rda.species_axes.data() + k * pr.p;
        double largest = 0.0, norm = 0.0;
        for (std::int32_t j = 0; j < pr.p; ++j) {
            norm += u[j] * u[j];
            // The signed value is kept while magnitudes are compared: with elements -0.8 and 0.5
            // it ends as -0.8 and the check below fails. An eigenvector's sign is otherwise
            // arbitrary.
            if (std::fabs(u[j]) > std::fabs(largest))
                largest = u[j];
        }
        EXPECT_NEAR(norm, 1.0, 1e-13);
        EXPECT_GT(largest, 0.0);
        // Looking only at earlier axes covers each pair once: axis 3 is checked against 0, 1 and
        // 2.
        for (std::int32_t other = 0; other < k; ++other) {
            double dot = 0.0;
            for (std::int32_t j = 0; j < pr.p; ++j)
                dot += u[j] * rda.species_axes[static_cast<std::size_t>(other * pr.p + j)];
            EXPECT_NEAR(dot, 0.0, 1e-13);
        }
        double ss = 0.0;
        for (std::int32_t i = 0; i < pr.n; ++i)
            ss += rda.site_scores[static_cast<std::size_t>(k * pr.n + i)] *
                  rda.site_scores[static_cast<std::size_t>(k * pr.n + i)];
        // The squares are summed without subtracting a mean, so this is a variance only if the
        // scores are centred. The tolerance is scaled by the largest eigenvalue, which spares
        // small axes a bound below the rounding error.
        EXPECT_NEAR(ss / (pr.n - 1), rda.eigenvalues[static_cast<std::size_t>(k)], 1e-10 * rda.eigenvalues[0]);
    }
    EXPECT_NEAR(sum, rda.constrained_variance, 1e-12 * sum);
    EXPECT_LT(rda.constrained_variance, rda.total_variance);
}

// As many columns as sites or more: the fit is exact, the surplus
// columns left out.
TEST(Rda, MoreColumnsThanSitesFitExactly)
{
    const Problem pr = problem(8, 5, 10, 4);
    const RdaResult rda = analyse(pr, 1);
    // Centring takes one dimension from the 8 sites, so at most 7 columns can be independent and
    // 10 - 7 = 3 are left out.
    EXPECT_EQ(rda.rank, 7);
    EXPECT_EQ(rda.left_out.size(), 3u);
    EXPECT_NEAR(rda.constrained_variance / rda.total_variance, 1.0, 1e-12);
}

// The same bits for any thread count, and whatever cache sizes the
// library is told (they choose the blocking of its products).
TEST(Rda, SameBitsForAnyThreadsAndCacheSizes)
{
    const Problem pr = problem(300, 700, 6, 5);
    const RdaResult one = analyse(pr, 1);
    for (const int threads : {2, 3, 8}) {
        const RdaResult many = analyse(pr, threads);
        EXPECT_TRUE(same_bits(many.eigenvalues, one.eigenvalues)) << threads;
        EXPECT_TRUE(same_bits(many.site_scores, one.site_scores)) << threads;
        EXPECT_TRUE(same_bits(many.species_axes, one.species_axes)) << threads;
    }
    // Eigen keeps these sizes for the whole process, so they are read first and put back after the
    // run; otherwise later tests would run with the tiny caches.
    std::ptrdiff_t l1 = 0, l2 = 0, l3 = 0;
    Eigen::internal::manage_caching_sizes(Eigen::GetAction, &l1, &l2, &l3);
    Eigen::setCpuCacheSizes(4 * 1024, 16 * 1024, 64 * 1024);
    const RdaResult small_caches = analyse(pr, 1);
    Eigen::setCpuCacheSizes(l1, l2, l3);
    EXPECT_TRUE(same_bits(small_caches.eigenvalues, one.eigenvalues));
    EXPECT_TRUE(same_bits(small_caches.site_scores, one.site_scores));
    EXPECT_TRUE(same_bits(small_caches.species_axes, one.species_axes));
}

TEST(Rda, BiplotScoresAndCentroids)
{
    const Problem pr = problem(40, 12, 3, 6);
    const RdaResult rda = analyse(pr, 1);
    // The bound has no tolerance: a score that rounding pushed just above 1 would fail.
    for (std::int32_t c = 0; c < 3; ++c)
        for (const double r : biplot_scores(rda, pr.n, c))
            EXPECT_LE(std::fabs(r), 1.0);
    std::vector<std::int32_t> codes(40);
    // Sites 0, 4, ..., 36 get code 1, which makes ten sites, hence the division by 10 below.
    for (std::int32_t i = 0; i < 40; ++i)
        codes[static_cast<std::size_t>(i)] = i % 4 == 0 ? 1 : 0;
    const std::vector<double> mean = centroid(rda, pr.n, codes, 1);
    double sum = 0.0;
    // The first 40 site scores are those of the first axis, so this sum belongs to mean[0] only.
    for (std::int32_t i = 0; i < 40; i += 4)
        sum += rda.site_scores[static_cast<std::size_t>(i)];
    EXPECT_DOUBLE_EQ(mean[0], sum / 10);
}

} // namespace
