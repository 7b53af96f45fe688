// The rules of the permutation test: its statistic and its p value worked
// out by hand, what counts as at least as large as the observed F, when
// there is no test, the draws below a bound pinned to literals, and what
// the command line takes as permutations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "rda/permutation_anova.h"
#include "rda/permutation_stream.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

// Columns centred in site order, as the RDA centres them.
std::vector<double> centred(const std::vector<double>& x, std::int32_t n)
{
    std::vector<double> out(x.size());
    for (std::size_t c = 0; c < x.size() / static_cast<std::size_t>(n); ++c) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            sum = sum + x[c * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)];
        const double mean = sum / n;
        for (std::int32_t i = 0; i < n; ++i)
            out[c * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
                x[c * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] - mean;
    }
    return out;
}

// A test of the model of species y (column by column) on x, by the given
// permutations (row by row, from 1).
std::variant<PermutationTestResult, NoTest> model_test(const std::vector<double>& y, const std::vector<double>& x,
                                                       std::int32_t n, const std::vector<std::int32_t>& given,
                                                       const std::function<bool()>& keep_going = {})
{
    const std::vector<double> cx = centred(x, n);
    PermutationTestInput in;
    in.y = y.data();
    in.ld = n;
    in.n = n;
    in.p = static_cast<std::int32_t>(y.size() / static_cast<std::size_t>(n));
    in.centred_x = &cx;
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(x.size()) / n; ++c)
        in.used.push_back(c);
    Permutations permutations;
    permutations.count = static_cast<std::int64_t>(given.size()) / n;
    permutations.given = &given;
    return permutation_test(in, permutations, 1, keep_going);
}

// Four sites, one species, one variable.
//   x = 0 1 2 3, centred -1.5 -0.5 0.5 1.5: Sxx = 5
//   y = 1 3 2 6, centred -2 0 -1 3:         Syy = 14, Sxy = 7
// The model's sum of squares is Sxy^2 / Sxx = 9.8, the residual's 4.2 on
// 4 - 1 - 1 = 2 df: F = 9.8 / (4.2 / 2) = 14/3; as variances (divisor 3)
// 9.8/3 and 1.4. Row s of a permuted table is row perm[s] of the table:
//   2 1 3 4: y = 3 1 2 6, Sxy = 5:  F = 5 / (9 / 2) = 10/9, below
//   1 2 3 4: the table itself, the same operations: F to the bit
//   4 3 2 1: y = 6 2 3 1, Sxy = -7: F = 14/3 again, to the rounding
//   1 3 2 4: y = 1 2 3 6, Sxy = 8:  F = 12.8 / (1.2 / 2) = 64/3, above
// Three of four at least as large: p = (1 + 3) / (4 + 1) = 0.8.
TEST(PermutationTest, WorkedByHand)
{
    const auto outcome = model_test({1, 3, 2, 6}, {0, 1, 2, 3}, 4, {2, 1, 3, 4, 1, 2, 3, 4, 4, 3, 2, 1, 1, 3, 2, 4});
    const auto* result = std::get_if<PermutationTestResult>(&outcome);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->rows.size(), 2u);
    const TestRow& model = result->rows[0];
    EXPECT_EQ(model.term, "model");
    EXPECT_EQ(model.df, 1);
    EXPECT_NEAR(model.variance, 9.8 / 3, 1e-14);
    ASSERT_TRUE(model.f && model.p);
    EXPECT_NEAR(*model.f, 14.0 / 3, 1e-13);
    EXPECT_EQ(*model.p, 0.8);
    const TestRow& residual = result->rows[1];
    EXPECT_EQ(residual.term, "Residual");
    EXPECT_EQ(residual.df, 2);
    EXPECT_NEAR(residual.variance, 1.4, 1e-14);
    EXPECT_FALSE(residual.f || residual.p);
}

// Each row: the permutations given, and the p value. The observed F itself
// (the identity) counts as at least as large; one below it does not.
TEST(PermutationTest, TiesAtTheObservedFCount)
{
    const struct {
        std::vector<std::int32_t> given;
        double p;
    } rows[] = {
        {{1, 2, 3, 4}, 1.0},           // (1 + 1) / 2
        {{2, 1, 3, 4}, 0.5},           // (1 + 0) / 2
        {{1, 2, 3, 4, 2, 1, 3, 4}, 2.0 / 3},
        {{1, 3, 2, 4, 2, 1, 3, 4, 1, 2, 3, 4}, 0.75},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.p);
        const auto outcome = model_test({1, 3, 2, 6}, {0, 1, 2, 3}, 4, row.given);
        const auto* result = std::get_if<PermutationTestResult>(&outcome);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->rows[0].p, row.p);
    }
}

// Sites 1 and 2 have the same x, so swapping them leaves F as it was; its
// digits differ only by the rounding of the basis's rows, which here puts
// it just below the observed F. Within sqrt(eps) it is a tie, counted:
// p = 1.
TEST(PermutationTest, FWithinSqrtEpsilonIsATie)
{
    const std::vector<double> x = {2.3, 2.3, 0, 0.4, -0.9, 0.7};
    const std::vector<double> y = {8, 1, 6, 0, 1, 9, 4, 2, 0, 2, 2, 2};
    const auto outcome = model_test(y, x, 6, {2, 1, 3, 4, 5, 6});
    const auto* result = std::get_if<PermutationTestResult>(&outcome);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->rows[0].p, 1.0);

    // The same through the command line, the swap in a permutation file.
    ScratchDir dir;
    dir.write("spe.csv", "site,a,b\ns1,8,4\ns2,1,2\ns3,6,0\ns4,0,2\ns5,1,2\ns6,9,2\n");
    dir.write("env.csv", "site,x\ns1,2.3\ns2,2.3\ns3,0\ns4,0.4\ns5,-0.9\ns6,0.7\n");
    dir.write("swap.txt", "2 1 3 4 5 6\n");
    const RunResult run =
        run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--permutations", "swap.txt", "--summary", "-"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(", \"p\": 1}"), std::string::npos) << run.out;
}

TEST(PermutationTest, NoTestWithoutResidualDegreesOfFreedom)
{
    // Three sites, two variables: 3 - 2 - 1 = 0 residual df.
    const auto none = model_test({1, 3, 2}, {0, 1, 2, 1, 0, 1}, 3, {1, 2, 3});
    ASSERT_TRUE(std::holds_alternative<NoTest>(none));
    EXPECT_EQ(std::get<NoTest>(none), NoTest::no_residual_df);
    // One variable leaves one: there is a test.
    const auto one = model_test({1, 3, 2}, {0, 1, 2}, 3, {1, 2, 3});
    ASSERT_TRUE(std::holds_alternative<PermutationTestResult>(one));
    EXPECT_EQ(std::get<PermutationTestResult>(one).rows.back().df, 1);
}

TEST(PermutationTest, StopsWhenKeepGoingSaysNo)
{
    int asked = 0;
    const auto stopped = model_test({1, 3, 2, 6}, {0, 1, 2, 3}, 4, {2, 1, 3, 4}, [&] {
        ++asked;
        return false;
    });
    ASSERT_TRUE(std::holds_alternative<NoTest>(stopped));
    EXPECT_EQ(std::get<NoTest>(stopped), NoTest::stopped);
    EXPECT_EQ(asked, 1);
    const auto going = model_test({1, 3, 2, 6}, {0, 1, 2, 3}, 4, {2, 1, 3, 4}, [] { return true; });
    EXPECT_TRUE(std::holds_alternative<PermutationTestResult>(going));
}

// Draws below a large bound: a bound that does not divide 2^64 rejects a
// draw whose low half of the product is below 2^64 mod bound, and draws
// again as often as it takes. Sixteen results from state 7 for each bound,
// and the draws they took (each advances the state by the golden gamma);
// worked out apart from the program.
TEST(PermutationStream, DrawsBelowALargeBound)
{
    const struct {
        std::uint64_t bound;
        std::uint64_t results[16];
        std::uint64_t draws;
    } rows[] = {
        // 3 * 2^62: 2^64 mod bound = 2^62, a quarter of the draws rejected.
        {0xC000000000000000u,
         {0x4ad8e96b42e58a61u, 0xacf230608c04df81u, 0x6fec30944d6e9f58u, 0x56de6c8ccf969963u,
          0x2fe40ee518ceff8cu, 0x59d8d378e6d21cb8u, 0x3efda0bcedc20f3eu, 0x19c7105bf2fc4d88u,
          0x4f52b9d8e65afe8eu, 0x13e22db444487c30u, 0xb0427fa777b4467au, 0xa5e3b461c887506cu,
          0xa8e2c5c0519ee103u, 0x3ea94f89a3d65d15u, 0x76df040ab97576a7u, 0x81844db20038cd23u},
         21},
        // 2^63 + 12345: nearly half rejected; the 13th and 14th results
        // each take two draws again.
        {0x8000000000003039u,
         {0x31e5f0f22c9919b7u, 0x734c20405d58c070u, 0x4a9d75b8339f3101u, 0x1fed5f4365df610fu,
          0x3be5e25099e17f0bu, 0x112f603d4ca83a29u, 0x34e1d13b443cbda0u, 0x0d4173cd82db0273u,
          0x7add275b946edfdfu, 0x7581aa6fa52305ebu, 0x6f87cc925180dc1cu, 0x462e48358d75dd6cu,
          0x4f3f5807264e6cf5u, 0x0da828e316819e8bu, 0x2c16b38bd48ea46au, 0x363e2d8e305c5ceeu},
         24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bound);
        std::uint64_t state = 7;
        for (const std::uint64_t want : row.results)
            EXPECT_EQ(bounded_below(state, row.bound), want);
        EXPECT_EQ(state, 7 + row.draws * 0x9E3779B97F4A7C15u);
    }
}

// Tables of 6 sites for the refusals of permutations.
void write_six_sites(const ScratchDir& dir)
{
    dir.write("spe.csv", "site,a,b\ns1,8,4\ns2,1,2\ns3,6,0\ns4,0,2\ns5,1,2\ns6,9,2\n");
    dir.write("env.csv", "site,x\ns1,2.3\ns2,2.1\ns3,0\ns4,0.4\ns5,-0.9\ns6,0.7\n");
}

// A permutation file holds whole site numbers: one with a fraction is no
// permutation, though its whole parts would be one.
TEST(PermutationFile, FractionsRefused)
{
    ScratchDir dir;
    write_six_sites(dir);
    const struct {
        std::string file, err;
    } rows[] = {
        {"1 2.5 3 4 5 6\n", "species-scores: perm.txt:1: not a permutation of 1 ... 6\n"},
        {"2 1 3 4 5 6\n6 5 4 3 2.0001 1\n", "species-scores: perm.txt:2: not a permutation of 1 ... 6\n"},
        {"1 2 3 4 5 6.9\n", "species-scores: perm.txt:1: not a permutation of 1 ... 6\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        dir.write("perm.txt", row.file);
        const RunResult run = run_cli(
            dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--permutations", "perm.txt", "--summary", "-"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, row.err);
        EXPECT_FALSE(dir.exists("out.csv"));
    }
    dir.write("perm.txt", "2 1 3 4 5 6.0\n");
    const RunResult run = run_cli(
        dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--permutations", "perm.txt", "--summary", "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// --permutations takes 1 to 10^7. Ten million are accepted as a count: a
// model without residual degrees of freedom is then refused for that, not
// for the count, and before any permutation is drawn.
TEST(PermutationCount, TenMillionAcceptedOneMoreRefused)
{
    ScratchDir dir;
    dir.write("spe.csv", "site,a,b\ns1,1,2\ns2,2,5\ns3,4,1\n");
    dir.write("env.csv", "site,x,y\ns1,1,0\ns2,2,1\ns3,0,5\n");
    const std::string no_df = "species-scores: env.csv: the model has 2 explanatory columns for 3 sites, which leaves "
                              "no residual degree of freedom to test it against\n";
    const std::string too_many = "species-scores: --permutations: expected 1 to 10000000 permutations or a file, found "
                                 "\"10000001\"\nTry 'species-scores --help' for more information.\n";
    const struct {
        std::string count, err;
    } rows[] = {
        {"10000000", no_df},
        {"9999999", no_df},
        {"1", no_df},
        {"10000001", too_many},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        const RunResult run =
            run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--permutations", row.count, "--summary", "-"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir.exists("out.csv"));
    }
}

} // namespace
