// Which explanatory columns the decomposition keeps, how many axes an RDA
// keeps and which way each faces, and an RDA pinned to the bit: the
// choices of the decomposition (its tolerance, what it compares, the sign
// of each reflector) decide the results' last digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "rda/householder_qr.h"
#include "rda/rda.h"

namespace {

using namespace species_scores;

// An RDA of species columns on explanatory columns, n values each.
struct Case {
    std::vector<std::vector<double>> species, variables;
};

RdaResult rda_of(const Case& c)
{
    std::vector<double> y;
    for (const auto& column : c.species)
        y.insert(y.end(), column.begin(), column.end());
    RdaInput in;
    in.n = static_cast<std::int32_t>(c.species.front().size());
    in.p = static_cast<std::int32_t>(c.species.size());
    in.y = y.data();
    in.ld = in.n;
    for (const auto& column : c.variables)
        in.x.insert(in.x.end(), column.begin(), column.end());
    in.q = static_cast<std::int32_t>(c.variables.size());
    return compute_rda(in, 1);
}

double norm_of(const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x * x;
    return std::sqrt(sum);
}

// Seven centred sites: a and b, and u, a unit column orthogonal to both.
const std::vector<double> a = {-3, -2, -1, 0, 1, 2, 3};
const std::vector<double> b = {1, -1, 0, 2, 0, -1, -1};
const std::vector<double> u = [] {
    // u = e, less its parts along a and b (a and b are orthogonal), made unit.
    std::vector<double> e = {5, 0, -4, 1, -3, 2, -1};
    double ea = 0, eb = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < 7; ++i)
        ea += e[i] * a[i], eb += e[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    for (std::size_t i = 0; i < 7; ++i)
        e[i] -= ea / aa * a[i] + eb / bb * b[i];
    const double length = norm_of(e);
    for (double& x : e)
        x /= length;
    return e;
}();

// a + b + d |a + b| u: a column whose distance from the plane of a and b
// is d of its own norm, to the digits that matter here.
std::vector<double> off_the_plane(double relative)
{
    std::vector<double> c(7);
    for (std::size_t i = 0; i < 7; ++i)
        c[i] = a[i] + b[i];
    const double length = norm_of(c);
    for (std::size_t i = 0; i < 7; ++i)
        c[i] += relative * length * u[i];
    return c;
}

// A column goes when what is left of it after the columns before it is
// below 1e-7 of its own norm: norms compared, not their squares (which
// would take 1e-7 of the squares, about 3e-4 of the norms).
TEST(ColumnsLeftOut, ANormBelowOneInTenMillionOfItsOwnGoes)
{
    const std::vector<double> species = {2, -1, 0.5, 3, -2, 1, 0.25};
    const struct {
        double relative;
        std::int32_t rank;
    } rows[] = {
        {1e-3, 3}, {1e-5, 3}, // kept: far above the tolerance, though below its square root
        {3e-7, 3},            // kept: three times the tolerance
        {3e-8, 2},            // left out: a third of it
        {0.0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.relative);
        const RdaResult rda = rda_of({{species}, {a, b, off_the_plane(row.relative)}});
        EXPECT_EQ(rda.rank, row.rank);
        EXPECT_EQ(rda.used.size() + rda.left_out.size(), 3u);
        if (row.rank == 2) {
            EXPECT_EQ(rda.left_out, std::vector<std::int32_t>{2});
        }
    }
}

// The columns after a moved one take their norms along: a variable on a
// scale of 1e-4 after an aliased column of a large scale is measured
// against its own norm, not against the aliased column's.
TEST(ColumnsLeftOut, NormsMoveWithTheirColumns)
{
    std::vector<double> big(7), small(7);
    for (std::size_t i = 0; i < 7; ++i) {
        big[i] = 1000 * a[i];
        small[i] = 1e-4 * b[i];
    }
    const RdaResult rda = rda_of({{{2, -1, 0.5, 3, -2, 1, 0.25}}, {a, big, small}});
    EXPECT_EQ(rda.rank, 2);
    EXPECT_EQ(rda.used, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(rda.left_out, std::vector<std::int32_t>{1});
    // The same in the decomposition itself: the moved column's place
    // holds the small one's norm.
    std::vector<double> x = a;
    x.insert(x.end(), big.begin(), big.end());
    x.insert(x.end(), small.begin(), small.end());
    const HouseholderQr qr = householder_qr(x, 7, 3, alias_tolerance);
    EXPECT_EQ(qr.rank, 2);
    EXPECT_EQ(qr.order, (std::vector<std::int32_t>{0, 2, 1}));
}

// The columns of a unit matrix: the sum of squares of each and the
// products of each pair, within tol.
void expect_orthonormal(const std::vector<double>& columns, std::int32_t rows, std::int32_t count, double tol)
{
    for (std::int32_t k = 0; k < count; ++k)
        for (std::int32_t l = 0; l <= k; ++l) {
            double dot = 0.0;
            for (std::int32_t j = 0; j < rows; ++j)
                dot += columns[static_cast<std::size_t>(k * rows + j)] * columns[static_cast<std::size_t>(l * rows + j)];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, tol) << "axes " << k + 1 << " and " << l + 1;
        }
}

// As many species as the rank: the decomposition of the fitted values
// is square, and its last column takes no reflector (there is nothing
// below its diagonal). Applying one would scale the last species' element
// of every axis; the third axis shows it first.
TEST(Decomposition, NoReflectorPastTheLastRow)
{
    const std::vector<double> c = {0, 1, -2, 1, 0, 2, -1};
    const Case three_by_three = {{{2, 0, 1, 4, 3, 1, 2}, {1, 5, 2, 0, 2, 1, 3}, {0, 1, 3, 1, 4, 2, 6}}, {a, b, c}};
    const RdaResult rda = rda_of(three_by_three);
    ASSERT_EQ(rda.rank, 3);
    ASSERT_EQ(rda.axes, 3);
    expect_orthonormal(rda.species_axes, 3, 3, 1e-13);
    // Each axis's site scores are the fitted values on its species axis:
    // their variance is its eigenvalue.
    for (std::int32_t k = 0; k < 3; ++k) {
        double ss = 0.0;
        for (std::int32_t i = 0; i < 7; ++i)
            ss += rda.site_scores[static_cast<std::size_t>(k * 7 + i)] * rda.site_scores[static_cast<std::size_t>(k * 7 + i)];
        EXPECT_NEAR(ss / 6, rda.eigenvalues[static_cast<std::size_t>(k)], 1e-12 * rda.eigenvalues[0]) << "RDA" << k + 1;
    }
}

void expect_bits(double got, double want, const std::string& what)
{
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << what << ": " << std::hexfloat << got << " wanted " << want;
}

// An RDA of 7 sites, 4 species and 3 variables to the bit (reviewed
// once). Each reflector takes the sign of its column's first element, so
// that its first element is never a difference of near equals; the other
// sign gives the same values to about 1e-15 but not the same bits.
TEST(PinnedRda, EigenvaluesAndSiteScores)
{
    const Case pinned = {{{2, 0, 1, 4, 3, 1, 2}, {1, 5, 2, 0, 2, 1, 3}, {0, 1, 3, 1, 4, 2, 6}, {7, 3, 2, 5, 1, 0, 2}},
                         {{0.3, 1.2, -0.7, 2.1, 0.4, -1.5, 0.9}, {4, 1, 3, 3, 0, 2, 5}, {-1, 0.5, 0.25, 2, -2, 1, 3}}};
    const RdaResult rda = rda_of(pinned);
    ASSERT_EQ(rda.axes, 3);
    const double eigenvalues[3] = {0x1.3c941b8f3349bp+2, 0x1.caf6e1d87c3d7p-2, 0x1.26593b4292b25p-2};
    for (std::size_t k = 0; k < 3; ++k)
        expect_bits(rda.eigenvalues[k], eigenvalues[k], "eigenvalue " + std::to_string(k + 1));
    expect_bits(rda.constrained_variance, 0x1.6ba91d60e438ap+2, "constrained variance");
    const struct {
        std::size_t site, axis;
        double score;
    } scores[] = {
        {0, 0, 0x1.a58c15dc336f3p+1},  {3, 0, 0x1.5307aa75e63cep+0}, {6, 0, 0x1.859b687623c6ep-1},
        {1, 1, -0x1.7844c5c1f8dfcp-1}, {5, 1, 0x1.a575dc66adfa7p-2}, {2, 2, -0x1.64444a1d95c68p-2},
    };
    for (const auto& s : scores)
        expect_bits(rda.site_scores[s.axis * 7 + s.site], s.score,
                    "site " + std::to_string(s.site + 1) + ", RDA" + std::to_string(s.axis + 1));
}

// An axis is kept while its eigenvalue is at least sqrt(epsilon) of the
// first one's (and of 1). Species on a scale of 1e7 with a third axis
// a ten-millionth of the first: that axis is rounding, and goes.
TEST(Axes, KeptWhileAtLeastSqrtEpsilonOfTheFirst)
{
    const std::vector<double> c = {0, 1, -2, 1, 0, 2, -1};
    const struct {
        double third; // the weight of c in the third species
        std::int32_t axes;
    } rows[] = {
        {0.3, 2},  // a third eigenvalue about 1e-9 of the first: below sqrt(epsilon) of it
        {1e3, 3},  // about 1e-2 of the first: kept
        {1e-2, 2}, // about 1e-12 of the first, though above sqrt(epsilon) itself: left out
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.third);
        std::vector<double> s1(7), s2(7), s3(7);
        for (std::size_t i = 0; i < 7; ++i) {
            s1[i] = 3000 * a[i] + 100 * b[i];
            s2[i] = -1000 * a[i] + 2500 * b[i];
            s3[i] = 2000 * a[i] + 2600 * b[i] + row.third * c[i]; // nearly s1 + s2
        }
        const RdaResult rda = rda_of({{s1, s2, s3}, {a, b, c}});
        EXPECT_EQ(rda.rank, 3);
        EXPECT_EQ(rda.axes, row.axes);
        EXPECT_EQ(rda.eigenvalues.size(), static_cast<std::size_t>(row.axes));
        EXPECT_GT(rda.eigenvalues[0], 1e7);
    }
}

// Each axis is turned so that its largest species element, over every
// species, is positive. Here the last species decides the first axis,
// and the next largest element has the other sign.
TEST(Axes, LargestElementOverEverySpeciesIsPositive)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        std::vector<double> s1(7), s2(7), s3(7);
        for (std::size_t i = 0; i < 7; ++i) {
            s1[i] = 0.5 * b[i];
            s2[i] = -sign * 2 * a[i] + 0.1 * b[i];
            s3[i] = sign * 3 * a[i];
        }
        const RdaResult rda = rda_of({{s1, s2, s3}, {a, b}});
        ASSERT_EQ(rda.axes, 2);
        EXPECT_GT(rda.species_axes[2], 0.0);
        EXPECT_LT(rda.species_axes[1], 0.0);
        EXPECT_GT(std::fabs(rda.species_axes[2]), std::fabs(rda.species_axes[1]));
    }
}

} // namespace
