// Partial models, tests by terms and axis and restricted designs on the
// command line: their refusals, and the same results for any thread count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

// Texts joined by appending (GCC 12 warns falsely of overlaps in chains of +).
template <class... Parts> std::string joined(const Parts&... parts)
{
    // Appends the parts from left to right: "s", "3" and "," give "s3,". Numbers have to be turned
    // into text by the caller first.
    std::string text;
    (text.append(parts), ...);
    return text;
}

// Twelve sites, s1 to s12, in the same order in all three tables. The values come from remainders
// and not from random draws, so every run and platform reads the same files.
void write_tables(const ScratchDir& dir)
{
    std::string spe = ",a,b,c,d\n", env = ",x,y,block,plot\n", cov = ",z\n";
    const auto text = [](int v) { return std::to_string(v); };
    for (int i = 1; i <= 12; ++i) {
        const std::string site = joined("s", text(i));
        // Site 3, for example, becomes s3,10,1,9,4: 21 % 11, 15 % 7, 9 % 13 and 9 % 5.
        spe += joined(site, ",", text((i * 7) % 11), ",", text((i * 5) % 7), ",", text((i * i) % 13), ",",
                      text((3 * i) % 5), "\n");
        // Integer division makes the groups: sites 1 to 4 are b0, 5 to 8 b1 and 9 to 12 b2, while
        // plots are pairs, p0 to p5, two to a block. The letters in front keep both columns from
        // reading as numbers.
        env += joined(site, ",", text(i % 5), ",", text((i * 3) % 7), ",b", text((i - 1) / 4), ",p",
                      text((i - 1) / 2), "\n");
        cov += joined(site, ",", text((i * 11) % 9), "\n");
    }
    dir.write("spe.csv", spe);
    dir.write("env.csv", env);
    dir.write("cov.csv", cov);
}

TEST(PartialOptions, Refusals)
{
    ScratchDir dir;
    write_tables(dir);
    // Shares only the name x with env.csv; the values differ from site 4 on. The name alone must
    // bring the refusal.
    dir.write("repeat.csv", ",x\ns1,1\ns2,2\ns3,3\ns4,1\ns5,2\ns6,3\ns7,1\ns8,2\ns9,3\ns10,1\ns11,2\ns12,4\n");
    std::string unequal = ",x,y,g\n";
    // Sites 1 to 5 are in u and 6 to 12 in v, which gives the 5 and 7 sites the expected message
    // names.
    for (int i = 1; i <= 12; ++i)
        unequal += joined("s", std::to_string(i), ",", std::to_string(i % 5), ",", std::to_string((i * 3) % 7),
                          i <= 5 ? ",u\n" : ",v\n");
    dir.write("unequal.csv", unequal);
    std::string breaking = "2 1 3 4 5 6 7 8 9 10 11 12\n5 2 3 4 1 6 7 8 9 10 11 12\n";
    dir.write("breaking.txt", breaking);
    const struct {
        std::vector<std::string> args;
        int status;
        // The message without the program's name in front. It may stop early, as in the last case,
        // since only its own length is compared.
        std::string err;
    } cases[] = {
        {{"-e", "env.csv", "--condition", "w"}, 2, "env.csv: --condition: there is no column \"w\""},
        {{"-e", "env.csv", "--covariables", "repeat.csv"}, 2,
         "repeat.csv: \"x\" repeats a column of env.csv; a column is either a condition or a variable"},
        {{"-e", "env.csv", "--permutations", "99", "--by", "axis", "--axis-cutoff", "0", "-v"}, 2,
         "--axis-cutoff: expected a p value above 0 and at most 1, found \"0\""},
        {{"-e", "env.csv", "--permutations", "99", "--by", "axis", "--axis-cutoff", "1.5", "-v"}, 2,
         "--axis-cutoff: expected a p value above 0 and at most 1, found \"1.5\""},
        {{"-e", "env.csv", "--permutations", "99", "--axis-cutoff", "0.5", "-v"}, 2,
         "--axis-cutoff: only with --by axis"},
        {{"-e", "env.csv", "--blocks", "block"}, 2, "--blocks: only with --permutations"},
        {{"-e", "env.csv", "--permutations", "99", "--within", "grid:3", "-v"}, 2,
         "--within: expected grid:ROWS:COLS, found \"grid:3\""},
        {{"-e", "env.csv", "--permutations", "99", "--mirror", "-v"}, 2,
         "--mirror: only with --within series or grid, or --plots-permute series"},
        {{"-e", "env.csv", "--permutations", "99", "--blocks", "nothing", "-v"}, 2,
         "env.csv: --blocks: there is no column \"nothing\""},
        {{"-e", "unequal.csv", "--permutations", "99", "--plots", "g", "-v"}, 2,
         "unequal.csv: the permutation design: plots permuted as units must be of one size, but plot 1 holds 5 sites "
         "and plot 2 holds 7 sites"},
        {{"-e", "env.csv", "--permutations", "breaking.txt", "--blocks", "block", "-v"}, 2,
         "breaking.txt:2: permutation 2 breaks the design: "},
    };
    for (const auto& row : cases) {
        std::vector<std::string> args = {"-s", "spe.csv", "-o", "out.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        // The explanatory table's name: four shared arguments come first, then -e and the file, so
        // every case has to begin with that pair.
        SCOPED_TRACE(args[5]);
        EXPECT_EQ(run.exit_code, row.status) << run.err;
        // -v tells how the tables were read first; the refusal is the last line.
        const std::size_t last = run.err.rfind("species-scores: ");
        // Fatal, because substr throws when the position is npos.
        ASSERT_NE(last, std::string::npos) << run.err;
        // 16 is the length of "species-scores: ". Whatever follows the expected text is cut off
        // before comparing.
        EXPECT_EQ(run.err.substr(last, 16 + row.err.size()), "species-scores: " + row.err) << run.err;
        // A refused run must not leave an output file behind.
        EXPECT_FALSE(dir.exists("out.csv"));
    }
}

// A partial model with covariables, blocks and series, by terms and by
// axis: the same summary on 1, 2 and 8 threads; the blocks stay out of
// the constraints, the conditions are listed.
TEST(PartialOptions, SameSummaryForAnyThreadCount)
{
    ScratchDir dir;
    write_tables(dir);
    for (const char* by : {"terms", "axis"}) {
        // Starts empty for each kind of test, so the run on one thread becomes the reference for
        // the other two. Summaries by terms and by axis are never compared with each other.
        std::string first;
        for (const char* threads : {"1", "2", "8"}) {
            // Each run has a summary file of its own, such as s-terms2.json, while all of them
            // write the same out.csv, hence --force.
            const std::string summary = joined("s-", by, threads, ".json");
            const RunResult run =
                run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "--covariables", "cov.csv", "--condition", "x",
                              "--blocks", "block", "--within", "series", "--permutations", "999", "--by", by,
                              "--summary", summary, "-o", "out.csv", "--force", "-j", threads});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const std::string text = dir.read(summary);
            if (first.empty())
                first = text;
            // The whole text is compared, so the summary must hold neither the thread count nor
            // its own file name.
            EXPECT_EQ(text, first) << threads;
        }
        // x comes from --condition and z from the covariables table; both must be listed, in this
        // order.
        EXPECT_NE(first.find("\"conditions\": [\"x\", \"z\"]"), std::string::npos) << first;
        EXPECT_NE(first.find("\"variables\": [\"y\", \"plot:"), std::string::npos) << first;
        EXPECT_EQ(first.find("block:"), std::string::npos) << first;
        // Series within three blocks of four: 4^3 = 64 permutations, each once.
        EXPECT_NE(first.find("\"permutations\": 63,\n    \"seed\": 1,\n    \"complete\": true"), std::string::npos)
            << first;
    }
}

} // namespace

namespace {

// --blocks FILE:NAME takes the blocks from another table of the same
// sites: the same test as the same column in the explanatory table, which
// is then left out of the constraints.
TEST(PartialOptions, BlocksFromAnotherTable)
{
    ScratchDir dir;
    write_tables(dir);
    // x, y and plot repeat the formulas of write_tables, and so do the blocks. They must be
    // changed together, or the two summaries below differ for the wrong reason.
    std::string env_without = ",x,y,plot\n", blocks = "site,block\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string site = joined("s", std::to_string(i));
        env_without += joined(site, ",", std::to_string(i % 5), ",", std::to_string((i * 3) % 7), ",p",
                              std::to_string((i - 1) / 2), "\n");
        blocks += joined(site, ",b", std::to_string((i - 1) / 4), "\n");
    }
    dir.write("env-without.csv", env_without);
    dir.write("blocks.csv", blocks);
    const std::vector<std::string> common = {"-s", "spe.csv", "--within", "series", "--permutations", "999", "-o",
                                             "out.csv", "--force"};
    // Runs the shared arguments followed by those of the case, and expects success.
    auto run_with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run;
    };
    run_with({"-e", "env.csv", "--blocks", "block", "--summary", "in-env.json"});
    run_with({"-e", "env-without.csv", "--blocks", "blocks.csv:block", "--summary", "from-file.json"});
    // Equal to the last character, so the summary may not tell which table the blocks came from.
    EXPECT_EQ(dir.read("in-env.json"), dir.read("from-file.json"));
    // The column plot exists in env-without.csv but not in blocks.csv. The name must be looked up
    // only in the file given before the colon, with no falling back to the explanatory table.
    const RunResult missing = run_cli(dir, {"-s", "spe.csv", "-e", "env-without.csv", "--blocks", "blocks.csv:plot",
                                            "--permutations", "99", "-v", "-o", "out.csv", "--force"});
    EXPECT_EQ(missing.exit_code, 2);
    // Searched for anywhere in the text, because -v writes other lines to the same stream.
    EXPECT_NE(missing.err.find("species-scores: blocks.csv: there is no column \"plot\""), std::string::npos)
        << missing.err;
}

} // namespace
