// The permutation tests: the stream of permutations pinned to literals,
// and the tests of the command line: the same JSON for any thread count,
// the saved permutations, permutations from a file, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rda/permutation_stream.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;
namespace fs = std::filesystem;

// The literals fix the generator and the way its numbers become an order, so a change in either
// one shows here. A permutation is asked for by seed and k alone, so number 999 of seed 1 needs
// none of the 998 before it. The rows also take the largest 64-bit seed and tables of one and two
// sites.
TEST(Permutations, StreamGivesTheseVeryPermutations)
{
    std::uint64_t state = 0;
    EXPECT_EQ(splitmix64_next(state), 0xE220A8397B1DCDAFu); // SplitMix64's first output from 0
    const struct {
        std::uint64_t seed, k;
        // Sites counted from 1. The length of the literal is also the number of sites handed to
        // permutation_of.
        std::vector<std::int32_t> permutation;
    } rows[] = {
        {1u, 1, {7, 2, 1, 3, 6, 5, 10, 4, 9, 8}},
        {1u, 2, {8, 1, 5, 2, 3, 7, 6, 9, 4, 10}},
        {1u, 999, {3, 9, 4, 6, 7, 1, 8, 2, 5, 10}},
        {18446744073709551615u, 3, {7, 2, 1, 4, 6, 5, 3}},
        {42u, 1, {1}},
        {0u, 5, {2, 1}},
    };
    for (const auto& row : rows) {
        std::vector<std::int32_t> got(row.permutation.size());
        permutation_of(row.seed, row.k, static_cast<std::int32_t>(got.size()), got.data());
        EXPECT_EQ(got, row.permutation) << row.seed << " " << row.k;
    }
}

// Numbers below a bound are uniform: the rejection keeps a bound that does
// not divide 2^64 from favouring the low values.
TEST(Permutations, BoundedNumbersAreUniform)
{
    // One state runs through both loops, each call moving it on, and its fixed start gives the
    // same counts on each run.
    std::uint64_t state = 7;
    std::vector<int> counts(3, 0);
    for (int i = 0; i < 30000; ++i)
        ++counts[static_cast<std::size_t>(bounded_below(state, 3))];
    // A count has a standard deviation of sqrt(30000 * 1/3 * 2/3), about 82, so 400 leaves nearly
    // five of them.
    for (const int count : counts)
        EXPECT_NEAR(count, 10000, 400);
    // A bound just above 2^63 rejects about half the draws; every result is below it.
    const std::uint64_t big = (std::uint64_t{1} << 63) + 12345;
    // One whole multiple of this bound fits in 2^64 and leaves 2^63 - 12345 values over, which is
    // why so many draws have to be repeated.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(bounded_below(state, big), big);
}

// Tables of 40 sites: 8 species, two numeric variables and a factor.
void write_tables(const ScratchDir& dir)
{
    // The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution to the
    // library, so the counts may differ between platforms. The tests therefore compare runs with
    // each other, or check degrees of freedom and exact zeros, rather than pin an F or a p.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> count(0, 9);
    std::string spe = "\"\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\"\n", env = "\"\",\"x\",\"y\",\"use\"\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string site = "\"s" + std::to_string(i) + "\"";
        spe += site;
        // The first three species get i % 4 added, the same number that x is made of below, so the
        // model has something to explain; the other five are noise.
        for (int j = 0; j < 8; ++j)
            spe.append(",").append(std::to_string(count(rng) + (j < 3 ? i % 4 : 0)));
        spe += "\n";
        // x is i % 4 and a half: site 6 gets 2.5. y is a random digit, unrelated to the species.
        env.append(site).append(",").append(std::to_string(i % 4)).append(".5,").append(std::to_string(count(rng)));
        // Every third site is hay, 13 of the 40. Two levels make one indicator column, so the
        // model has three columns in all.
        env.append(i % 3 == 0 ? ",\"hay\"\n" : ",\"graze\"\n");
    }
    dir.write("spe.csv", spe);
    dir.write("env.csv", env);
}

TEST(Permutations, SameTestForAnyThreadCount)
{
    ScratchDir dir;
    write_tables(dir);
    for (const std::string by : {"model", "margin"}) {
        std::string first;
        for (const std::string threads : {"1", "2", "3", "8"}) {
            // The runs share one directory, so from the second on out.csv is already there and
            // --force is needed. 499 divides evenly by none of 2, 3 and 8, which leaves the
            // threads unequal shares.
            const RunResult run =
                run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--force", "--permutations", "499",
                              "--seed", "77", "--by", by, "--summary", "-", "-j", threads});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            // The run on one thread is the reference, so "1" must stay first in the list.
            if (threads == "1")
                first = run.out;
            EXPECT_EQ(run.out, first) << by << ", " << threads << " threads";
        }
        EXPECT_NE(first.find("\"test\": {\n    \"permutations\": 499,\n    \"seed\": 77,\n    \"by\": \"" + by + "\""),
                  std::string::npos)
            << first;
        // 40 sites less 1 for the mean and 3 for the columns x, y and use leave 36.
        EXPECT_NE(first.find("{\"term\": \"Residual\", \"df\": 36, "), std::string::npos) << first;
    }
}

// The saved permutations are the stream's; given back as a file they give
// the same test, and a run with more permutations begins with them.
TEST(Permutations, SavedPermutationsGiveTheSameTest)
{
    ScratchDir dir;
    write_tables(dir);
    // No --seed is given: the comparison with permutation_of(1, ...) below rests on the default
    // seed being 1.
    RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "a.csv", "--permutations", "99",
                                  "--save-permutations", "perm.txt", "--summary", "a.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string saved = dir.read("perm.txt");
    std::vector<std::int32_t> first(40);
    permutation_of(1, 1, 40, first.data());
    std::string line;
    for (std::size_t i = 0; i < 40; ++i)
        line.append(i > 0 ? " " : "").append(std::to_string(first[i]));
    // The file starts with permutation 1 of the stream, not with the observed order.
    EXPECT_EQ(saved.substr(0, saved.find('\n')), line);
    run = run_cli(
        dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "b.csv", "--permutations", "perm.txt", "--summary", "b.json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Only the text from "rows" on is compared, because what stands before it names the source of
    // the permutations, which differs between the two runs.
    auto rows_of = [&](const std::string& name) {
        const std::string json = dir.read(name);
        return json.substr(json.find("\"rows\""));
    };
    EXPECT_EQ(rows_of("a.json"), rows_of("b.json"));
    EXPECT_NE(dir.read("b.json").find("\"file\": \"perm.txt\""), std::string::npos);
    run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "c.csv", "--permutations", "150", "--save-permutations",
                        "perm150.txt", "-v"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Permutation k does not depend on how many are asked for, so the 99 lines saved first must be
    // the start of the 150.
    EXPECT_EQ(dir.read("perm150.txt").substr(0, saved.size()), saved);
    EXPECT_NE(run.err.find("Permutation test of the model, 150 permutations (seed 1)"), std::string::npos) << run.err;
}

TEST(Permutations, Refusals)
{
    ScratchDir dir;
    write_tables(dir);
    std::string not_a_permutation, short_lines;
    for (int k = 1; k <= 3; ++k) {
        for (int s = 1; s <= 40; ++s)
            not_a_permutation.append(s > 1 ? " " : "").append(std::to_string(k == 2 && s == 5 ? 4 : s));
        not_a_permutation += "\n";
    }
    dir.write("bad.txt", not_a_permutation);
    // Both lines are valid permutations, but of 3 sites, so it is the length that is refused.
    dir.write("short.txt", "1 2 3\n3 2 1\n");
    // Three sites less 1 for the mean and 2 for the columns leave 0 residual degrees of freedom.
    dir.write("tiny-spe.csv", "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",2,5\n\"s3\",4,1\n");
    dir.write("tiny-env.csv", "\"\",\"x\",\"y\"\n\"s1\",1,0\n\"s2\",2,1\n\"s3\",0,5\n");
    const std::string help = "Try 'species-scores --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        // In these rows a file that cannot be opened gives 1; a wrong option or wrong contents
        // give 2. The hint about --help follows only messages about options.
        int status;
        std::string err;
    } rows[] = {
        {{"--permutations", "99"},
         2,
         "species-scores: --permutations: the test needs --summary or -v to show its result\n" + help},
        {{"--permutations", "0", "-v"},
         2,
         "species-scores: --permutations: expected 1 to 10000000 permutations or a file, found \"0\"\n" + help},
        {{"--permutations", "20000000", "-v"},
         2,
         "species-scores: --permutations: expected 1 to 10000000 permutations or a file, found \"20000000\"\n" + help},
        {{"--seed", "3", "-v"}, 2, "species-scores: --seed: only with --permutations\n" + help},
        {{"--permutations", "9", "--seed", "-1", "-v"},
         2,
         "species-scores: --seed: expected a whole number from 0 to 18446744073709551615, found \"-1\"\n" + help},
        {{"--permutations", "9", "--by", "term", "-v"},
         2,
         "species-scores: --by: expected model, margin, terms or axis, found \"term\"\n" + help},
        {{"--permutations", "bad.txt", "--seed", "4", "-v"},
         2,
         "species-scores: --seed: the permutations come from bad.txt\n" + help},
        {{"--permutations", "bad.txt", "--summary", "s.json"},
         2,
         "species-scores: bad.txt:2: not a permutation of 1 ... 40\n"},
        {{"--permutations", "short.txt", "--summary", "s.json"},
         2,
         "species-scores: short.txt: 3 values a line where the tables have 40 sites\n"},
        {{"--permutations", "missing.txt", "--summary", "s.json"},
         1,
         "species-scores: missing.txt: cannot open: No such file or directory\n"},
        {{"--permutations", "9", "--summary", "-", "--save-permutations", "spe.csv", "--force"},
         2,
         "species-scores: --save-permutations and --species name the same file\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, row.status);
        EXPECT_EQ(run.err, row.err);
        // A refusal must come before the result is written. The directory is shared by all rows,
        // so an out.csv left by one row would fail the later ones too.
        EXPECT_FALSE(dir.exists("out.csv"));
    }
    const RunResult run =
        run_cli(dir, {"-s", "tiny-spe.csv", "-e", "tiny-env.csv", "-o", "out.csv", "--permutations", "9", "-v"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("species-scores: tiny-env.csv: the model has 2 explanatory columns for 3 sites, which "
                           "leaves no residual degree of freedom to test it against\n"),
              std::string::npos)
        << run.err;
}

// A term that adds nothing to the others has no test by margin of its own.
TEST(Permutations, AliasedTermHasNoTestByMargin)
{
    ScratchDir dir;
    write_tables(dir);
    std::string env = dir.read("env.csv");
    // "twice x" is a combination of x: left out of the model; by margin
    // each of the two is tested given the other, as vegan does, and
    // neither has anything of its own to test.
    std::string with_copy;
    std::size_t line_start = 0;
    int line = 0;
    // Each line, the last included, must end in a newline, as write_tables writes it. Without one,
    // find gives npos, end + 1 wraps to 0 and the loop starts over.
    while (line_start < env.size()) {
        const std::size_t end = env.find('\n', line_start);
        const std::string text = env.substr(line_start, end - line_start);
        // x is the second field, between the first two commas; no quoted name in this table holds
        // a comma.
        const std::size_t first = text.find(','), second = text.find(',', first + 1);
        const std::string x = text.substr(first + 1, second - first - 1);
        // The header gets a name and is kept from stod, which would throw on it. The values of x
        // are halves, so doubling is exact: 2.5 becomes 5.000000, and the new column is a true
        // multiple of x.
        with_copy.append(text).append(",").append(line == 0 ? "\"twice x\"" : std::to_string(2 * std::stod(x)));
        with_copy += "\n";
        line_start = end + 1;
        ++line;
    }
    dir.write("env.csv", with_copy);
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--permutations", "49",
                                        "--by", "margin", "--summary", "-"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("{\"term\": \"twice x\", \"df\": 0, \"variance\": 0, \"F\": null, \"p\": null}"),
              std::string::npos)
        << run.out;
    // x is in the model, yet given "twice x" it explains nothing more, so its row is as empty as
    // that of its copy.
    EXPECT_NE(run.out.find("{\"term\": \"x\", \"df\": 0, \"variance\": 0, \"F\": null, \"p\": null}"),
              std::string::npos)
        << run.out;
    // The two messages come from different rules. The model keeps the first of the two columns and
    // names only the later one; the test by margin sets each term against all the others and names
    // both. Neither stops the run, which still ends with 0.
    EXPECT_EQ(run.err, "species-scores: env.csv: \"twice x\" is a linear combination of the variables before it; "
                       "left out\nspecies-scores: env.csv: \"x\", \"twice x\" add nothing to the other terms; they "
                       "have no test by margin\n");
}

} // namespace
