// Species score scaling for the three sources.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "support/storage.h"

namespace {

using namespace species_scores;
using test_support::make_storage;

// Standardization, correl and scaling, as the run does them.
std::unique_ptr<WorkStorage> scores(const std::vector<std::vector<double>>& species,
                                    const std::vector<std::vector<double>>& fitted, std::int32_t isrc)
{
    // One storage passes through every step and each works on it in place, so the order is fixed:
    // scaling turns the products that correl left in corr into scores, and correl in turn needs
    // the standardized columns.
    auto w = make_storage(species, fitted);
    standardize(*w);
    correl(correl_operands(*w));
    scale_scores(*w, static_cast<Source>(isrc));
    return w;
}

// Species i and fitted column k count from 1. The stride is pmax, not the number of species in
// use, so the same indices hold for any problem size.
double score(const WorkStorage& w, int i, int k) { return w.corr[at(i, k, pmax)]; }

TEST(Scaling, WorkedExampleForEachSource)
{
    const std::vector<std::vector<double>> fitted = {{2, 4, 6}};
    // The deviations are -1, 0, 1 and -2, 0, 2, so the slope is (2 + 2) / (4 + 4) = 0.5, exact in
    // binary. The other sources multiply it by 3 / sqrt(2) and sqrt(1 * 3) / sqrt(2), where 2 is
    // the species' sum of squares.
    EXPECT_EQ(score(*scores({{1, 2, 3}}, fitted, 1), 1, 1), 0.5);
    EXPECT_NEAR(score(*scores({{1, 2, 3}}, fitted, 2), 1, 1), 3.0 / (2.0 * std::sqrt(2.0)), 1e-15);
    EXPECT_NEAR(score(*scores({{1, 2, 3}}, fitted, 3), 1, 1), std::sqrt(3.0) / (2.0 * std::sqrt(2.0)), 1e-15);
}

// A species that is zero at every site scores exactly 0 and leaves sstot;
// only source 3 of the other species changes, through p.
TEST(Scaling, AddedZeroSpecies)
{
    const std::vector<std::vector<double>> species = {{1, 2, 3}, {0, 0, 0}};
    const std::vector<std::vector<double>> fitted = {{2, 4, 6}};
    // With p = 2 the factor of source 3 becomes sqrt(2 * 3) / sqrt(2); sources 1 and 2 have no p
    // in theirs.
    const double expected[] = {0.5, 3.0 / (2.0 * std::sqrt(2.0)), std::sqrt(6.0) / (2.0 * std::sqrt(2.0))};
    for (std::int32_t isrc = 1; isrc <= 3; ++isrc) {
        SCOPED_TRACE(isrc);
        const auto w = scores(species, fitted, isrc);
        EXPECT_EQ(w->sstot, 2.0);
        EXPECT_EQ(score(*w, 2, 1), 0.0);
        EXPECT_NEAR(score(*w, 1, 1), expected[isrc - 1], 1e-15);
    }
}

struct RandomProblem {
    std::vector<std::vector<double>> species, fitted;
};

// The generator comes by reference and is advanced species first, then fitted columns, so a seed
// fixes the whole problem. Each inner vector is one column of n sites.
RandomProblem random_problem(std::mt19937& rng, int n, int p, int m)
{
    std::normal_distribution<double> d(2.0, 1.5);
    RandomProblem r;
    r.species.assign(static_cast<std::size_t>(p), std::vector<double>(static_cast<std::size_t>(n)));
    r.fitted.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(n)));
    for (auto& col : r.species)
        for (double& v : col)
            v = d(rng);
    for (auto& col : r.fitted)
        for (double& v : col)
            v = d(rng);
    return r;
}

TEST(Scaling, SourcesAgreeWithEachOther)
{
    std::mt19937 rng(4);
    const int n = 23, p = 9, m = 4;
    const RandomProblem r = random_problem(rng, n, p, m);
    const auto s1 = scores(r.species, r.fitted, 1);
    const auto s2 = scores(r.species, r.fitted, 2);
    const auto s3 = scores(r.species, r.fitted, 3);
    // All three runs share the species, so the sstot of one serves for every comparison.
    const double root_sstot = std::sqrt(s1->sstot);
    for (int i = 1; i <= p; ++i)
        for (int k = 1; k <= m; ++k) {
            const double a = score(*s1, i, k), b = score(*s2, i, k), c = score(*s3, i, k);
            // Tolerances are relative to the score, since random slopes may lie close to zero.
            EXPECT_NEAR(b, a * n / root_sstot, 1e-12 * std::fabs(b));
            EXPECT_NEAR(c, a * std::sqrt(double(p) * n) / root_sstot, 1e-12 * std::fabs(c));
            // Here sstot cancels: sqrt(p * n) / n = sqrt(p / n). The cast keeps 9 / 23 from being
            // the integer 0.
            EXPECT_NEAR(c, b * std::sqrt(double(p) / n), 1e-12 * std::fabs(c));
        }
}

// Source 1 is the least-squares slope of the species on the column,
// computed here by two passes in long double.
TEST(Scaling, SourceOneIsTheRegressionSlope)
{
    std::mt19937 rng(5);
    const int n = 41, p = 6, m = 3;
    const RandomProblem r = random_problem(rng, n, p, m);
    const auto s1 = scores(r.species, r.fitted, 1);
    for (int i = 1; i <= p; ++i)
        for (int k = 1; k <= m; ++k) {
            // Scores count from 1, the input vectors from 0.
            const auto& y = r.species[static_cast<std::size_t>(i - 1)];
            const auto& x = r.fitted[static_cast<std::size_t>(k - 1)];
            long double mx = 0, my = 0;
            for (int j = 0; j < n; ++j)
                mx += x[static_cast<std::size_t>(j)], my += y[static_cast<std::size_t>(j)];
            mx /= n, my /= n;
            long double sxy = 0, sxx = 0;
            for (int j = 0; j < n; ++j) {
                const long double dx = x[static_cast<std::size_t>(j)] - mx;
                sxy += dx * (y[static_cast<std::size_t>(j)] - my);
                sxx += dx * dx;
            }
            const double slope = static_cast<double>(sxy / sxx);
            EXPECT_NEAR(score(*s1, i, k), slope, 1e-12 * std::fabs(slope));
        }
}

TEST(Scaling, TouchesOnlyTheBlockAndSurvivesZeroSpread)
{
    auto w = make_storage({{1, 2, 3}}, {{5, 5, 5}});
    standardize(*w);
    correl(correl_operands(*w));
    // With one species and one fitted column the block is the single cell (1, 1). These markers
    // sit just below and beside it, set after correl so that only the scaling could disturb them.
    w->corr[at(2, 1, pmax)] = 7.0;
    w->corr[at(1, 2, pmax)] = 8.0;
    scale_scores(*w, Source::rda);
    // A constant fitted column: 0 * sy / 0.
    EXPECT_TRUE(std::isnan(score(*w, 1, 1)));
    EXPECT_EQ(score(*w, 2, 1), 7.0);
    EXPECT_EQ(score(*w, 1, 2), 8.0);
    // With no species the block is empty, and the marker must survive that too.
    w->p = 0;
    scale_scores(*w, Source::canoco3);
    EXPECT_EQ(score(*w, 2, 1), 7.0);
}

} // namespace
