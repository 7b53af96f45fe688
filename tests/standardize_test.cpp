// Column standardization: the single-pass sums, the order of operations,
// and the columns without spread.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/standardize.h"
#include "support/storage.h"

namespace {

using namespace species_scores;
using test_support::make_storage;

// The sum is 10 and the sum of squares 30, so ss = 30 - 10*10/4 = 5 and sd = sqrt(5/3). The
// comparisons are exact, with no tolerance, so reordering the arithmetic can break them in the
// last bit.
TEST(Standardize, WorkedColumnOneToFour)
{
    std::vector<double> x = {1, 2, 3, 4};
    const ColumnStatistics s = standardize_column(x.data(), 4, 4.0, 3.0);
    EXPECT_EQ(s.mean, 2.5);
    EXPECT_EQ(s.ss, 5.0);
    EXPECT_EQ(s.sd, 1.2909944487358056);
    EXPECT_EQ(x, (std::vector<double>{-1.161895003862225, -0.3872983346207417, 0.3872983346207417, 1.161895003862225}));
}

// The single-pass formula decides whether a constant column has spread:
// ten sites of 0.1 leave 2^-54, three of 0.2 leave -2^-56.
TEST(Standardize, ConstantColumnsThroughTheSinglePassFormula)
{
    const struct {
        const char* what;
        std::vector<double> column;
        double fn, fn1;
        double ss;
        double sd;
        // What each cell holds afterwards. For ten of 0.1 the computed mean lies 2^-56 below 0.1,
        // and 2^-56 over an sd of 2^-27/3 gives 5.59e-09 rather than zero.
        double value;
    } rows[] = {
        {"5, 5, 5", {5, 5, 5}, 3.0, 2.0, 0.0, 0.0, 0.0},
        {"ten of 0.1", std::vector<double>(10, 0.1), 10.0, 9.0, 0x1p-54, 2.483526865641276e-09, 5.587935447692871e-09},
        {"three of 0.2", std::vector<double>(3, 0.2), 3.0, 2.0, -0x1p-56, 0.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> x = row.column;
        const auto n = static_cast<std::int32_t>(x.size());
        const ColumnStatistics s = standardize_column(x.data(), n, row.fn, row.fn1);
        EXPECT_EQ(s.ss, row.ss);
        EXPECT_EQ(s.sd, row.sd);
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(s.sd));
        for (double v : x) {
            EXPECT_EQ(v, row.value);
            EXPECT_FALSE(std::signbit(v));
        }
    }
}

// The fitted column has a sum of squares of 3000 - 100*100/4 = 500, so a total of 5 shows that
// only the species column went in.
TEST(Standardize, FittedColumnsAddNothingToTheTotalSumOfSquares)
{
    auto w = make_storage({{1, 2, 3, 4}}, {{10, 20, 30, 40}});
    standardize(*w);
    EXPECT_EQ(w->sy[0], 1.2909944487358056);
    EXPECT_EQ(w->sz[0], 12.909944487358056);
    EXPECT_EQ(w->sstot, 5.0);
    EXPECT_EQ(w->ybar[0], 2.5);
    EXPECT_EQ(w->zbar[0], 25.0);
    EXPECT_EQ(w->fn, 4.0);
    EXPECT_EQ(w->fn1, 3.0);
    EXPECT_EQ(w->fp, 1.0f);
}

TEST(Standardize, NegativeSumOfSquaresEntersTheTotal)
{
    auto w = make_storage({{0.2, 0.2, 0.2}}, {});
    standardize(*w);
    EXPECT_EQ(w->sstot, -0x1p-56);
    EXPECT_EQ(w->sy[0], 0.0);
}

TEST(Standardize, EmptyCountsLeaveTheTotalAtZero)
{
    auto w = make_storage({}, {});
    w->n = 3;
    // A stale total, so that the zero expected below has to come from standardize itself.
    w->sstot = 99.0;
    standardize(*w);
    EXPECT_EQ(w->sstot, 0.0);
    EXPECT_EQ(w->fp, 0.0f);
}

// Fewer than two sites: the undefined statistics come out as the formulas
// give them, and every column becomes zeros.
TEST(Standardize, FewerThanTwoSitesGiveNotANumber)
{
    for (std::int32_t n : {1, 0, -5}) {
        SCOPED_TRACE(n);
        auto w = make_storage({{7}}, {{3}});
        w->n = n;
        standardize(*w);
        // Put as a negation because NaN compares false with everything: this accepts NaN, zero and
        // negative values alike.
        EXPECT_FALSE(w->sy[0] > 0.0);
        EXPECT_EQ(w->mat1[0], n == 1 ? 0.0 : 7.0);
        if (n == 1) {
            EXPECT_TRUE(std::isnan(w->sy[0]));
        }
    }
    auto w = make_storage({}, {});
    // Here n - 1 does not fit in 32 bits, so the subtraction has to happen in double. With both
    // tables empty there is no column to process.
    w->n = INT32_MIN;
    standardize(*w);
    EXPECT_EQ(w->fn1, -2147483649.0);
}

} // namespace
