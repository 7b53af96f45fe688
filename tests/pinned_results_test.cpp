// Results pinned to the bit. The binding order of the arithmetic decides
// the last digits, so the statistics and the scores of a small problem are
// held to exact doubles (reviewed once): regrouping (r * sy) / sz into
// r * (sy / sz), sumsq - (sum * sum) / fn into sumsq - sum * (sum / fn), or
// one division by (root(sstot) * sz) into two, changes at least one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "support/storage.h"

namespace {

using namespace species_scores;

const std::vector<std::vector<double>> species = {{0.1, 0.7, 0.3, 1.9, 0.2, 1.1, 0.6},
                                                  {3, 1, 4, 0, 2, 5, 1},
                                                  {12.7, 8.1, 9.9, 15.3, 7.7, 11.1, 13.9}};
const std::vector<std::vector<double>> fitted = {{0.31, -0.77, 1.13, -0.29, 0.57, -1.01, 0.06},
                                                 {-1.2, 0.4, 0.05, 1.7, -0.9, 0.33, -0.38}};

void expect_bits(double got, double want, const char* what)
{
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << what << ": " << std::hexfloat << got << " wanted " << want;
}

TEST(Pinned, StatisticsOfTheStandardization)
{
    auto w = test_support::make_storage(species, fitted);
    standardize(*w);
    expect_bits(w->sy[0], 0x1.42771576784e9p-1, "sy(1)");
    expect_bits(w->sy[1], 0x1.ccaa1ea93e273p+0, "sy(2)");
    expect_bits(w->sy[2], 0x1.711fb8e7d563cp+1, "sy(3)");
    expect_bits(w->sz[0], 0x1.815719e5e7a92p-1, "sz(1)");
    expect_bits(w->sz[1], 0x1.ecaedd91b9c62p-1, "sz(2)");
    expect_bits(w->sstot, 0x1.1ed2a6c405d9fp+6, "sstot");
    expect_bits(w->mat1[at(1, 1, nmax)], -0x1.e7c32f860592fp-1, "mat1(1,1)");
    expect_bits(w->mat1[at(4, 3, nmax)], 0x1.682981a377338p+0, "mat1(4,3)");
}

TEST(Pinned, ScoresForEachSource)
{
    const double scores[3][6] = {
        {-0x1.fa7c779dc6a9bp-2, 0x1.35a4db96d4e62p-1, 0x1.f428acf24e4e9p-3, -0x1.454f7c085e258p-1,
         -0x1.cf66750e2564p-2, 0x1.1270be5b7957ap+0},
        {-0x1.a2afb2d6b6e1p-2, 0x1.ffef0c3491a04p-2, 0x1.9d74b30a8d4d6p-3, -0x1.0ceae78de666cp-1,
         -0x1.7f11c06877327p-2, 0x1.c5bb563f0ca6ap-1},
        {-0x1.121833a400323p-2, 0x1.4f23ab03cb586p-2, 0x1.0eab9ef825f6p-3, -0x1.60188530f04ccp-2,
         -0x1.f58e35607ca07p-3, 0x1.290984864218p-1},
    };
    for (int isrc = 1; isrc <= 3; ++isrc) {
        SCOPED_TRACE(isrc);
        auto w = test_support::make_storage(species, fitted);
        standardize(*w);
        correl(correl_operands(*w));
        scale_scores(*w, static_cast<Source>(isrc));
        int e = 0;
        for (int i = 1; i <= 3; ++i)
            for (int k = 1; k <= 2; ++k)
                expect_bits(w->corr[at(i, k, pmax)], scores[isrc - 1][e++], "score");
    }
}

} // namespace
