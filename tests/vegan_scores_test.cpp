// vegan's scalings on the command line: which outputs they change, the
// options' refusals, and axes turned round with --flip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

// Writes six sites with four species, and two explanatory variables for the same sites in the same
// order. The two variables give the RDA its two axes, which the tests below count on: axis 3 is
// refused, and each score table has two columns.
void write_tables(const ScratchDir& dir)
{
    dir.write("spe.csv", ",a,b,c,d\ns1,1,5,0,2\ns2,3,2,4,0\ns3,0,7,1,1\ns4,4,1,2,6\ns5,2,2,8,3\ns6,5,0,3,4\n");
    dir.write("env.csv", ",x,y\ns1,1,0.5\ns2,2,0.1\ns3,4,0.9\ns4,3,0.4\ns5,6,0.8\ns6,5,0.2\n");
}

// The numbers of a CSV's data lines, row by row, without the first column.
std::vector<std::vector<double>> numbers_of(const std::string& csv)
{
    std::vector<std::vector<double>> rows;
    // Starts just after the header line. Every line must end in a newline, because the next row is
    // taken to begin at end + 1.
    std::size_t at = csv.find('\n') + 1;
    while (at < csv.size()) {
        const std::size_t end = csv.find('\n', at);
        std::vector<double> row;
        std::size_t field = csv.find(',', at);
        // The search for a comma runs over the whole text, so a hit beyond this line's end belongs
        // to a later row and stops the loop; in the last row there is no further comma and find
        // gives npos.
        while (field != std::string::npos && field < end) {
            // stod stops at the first character that cannot belong to the number, so the rest of
            // the text may follow. From "s1,0.5,-2" the row becomes 0.5 and -2, and the name s1 is
            // skipped.
            row.push_back(std::stod(csv.substr(field + 1)));
            field = csv.find(',', field + 1);
        }
        rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

TEST(VeganScalings, OptionsRefused)
{
    ScratchDir dir;
    write_tables(dir);
    dir.write("fit.csv", ",RDA1\ns1,1\ns2,2\ns3,0\ns4,5\ns5,3\ns6,4\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-e", "env.csv", "--scaling", "4"}, "--scaling: expected 0, 1, 2 or 3, found \"4\""},
        {{"-e", "env.csv", "--scaling", "-1"}, "--scaling: expected 0, 1, 2 or 3, found \"-1\""},
        {{"-f", "fit.csv", "--source", "rda", "--scaling", "2"}, "--scaling: only with --env"},
        {{"-f", "fit.csv", "--source", "rda", "--flip", "1"}, "--flip: only with --env"},
        {{"-f", "fit.csv", "--source", "rda", "--vegan-species", "v.csv"}, "--vegan-species: only with --env"},
        {{"-e", "env.csv", "--site-scores", "s.csv", "--site-scores-kind", "wa"},
         "--site-scores-kind: only with --scaling; without it the site scores are the fitted site scores"},
        {{"-e", "env.csv", "--scaling", "1", "--site-scores-kind", "wa"}, "--site-scores-kind: only with --site-scores"},
        {{"-e", "env.csv", "--scaling", "1", "--site-scores", "s.csv", "--site-scores-kind", "sites"},
         "--site-scores-kind: expected lc or wa, found \"sites\""},
        {{"-e", "env.csv", "--flip", "1,1"}, "--flip: expected different axis numbers as A[,B...], found \"1,1\""},
        {{"-e", "env.csv", "--flip", "0"}, "--flip: expected different axis numbers as A[,B...], found \"0\""},
        {{"-e", "env.csv", "--vegan-species", "-"}, "--vegan-species: a file name, not standard output"},
    };
    // Each case adds its own options to the same species table and output name, so the expected
    // message depends on those options alone.
    for (const auto& row : cases) {
        std::vector<std::string> args = {"-s", "spe.csv", "-o", "out.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 2) << row.err;
        // Standard error is compared whole: program name, message and the hint at --help, with
        // nothing before or after.
        EXPECT_EQ(run.err, "species-scores: " + row.err + "\nTry 'species-scores --help' for more information.\n");
    }
    // 3 is a well-formed axis number, unlike 0 or 1,1 above, and is refused only against the
    // number of axes the RDA has. Its message therefore names that number and carries no hint at
    // --help.
    const RunResult beyond = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--flip", "3"});
    EXPECT_EQ(beyond.exit_code, 2);
    EXPECT_EQ(beyond.err, "species-scores: there is no axis 3 to flip: the RDA has 2 axes\n");
    // All the runs above name the same out.csv in the same folder, so this one check covers every
    // refusal: none of them may leave an output behind.
    EXPECT_FALSE(dir.exists("out.csv"));
}

// Without --scaling every output is as it was; with it the site scores
// are vegan's and the summary says the scaling and its constant.
TEST(VeganScalings, OnlyTheScoresBesideTheProgramsOwnChange)
{
    ScratchDir dir;
    write_tables(dir);
    const std::vector<std::string> base = {"-s", "spe.csv", "-e", "env.csv", "--force"};
    // Runs the program with the shared options followed by the given ones. A failing run is
    // reported with its standard error, and the comparisons after it still go ahead.
    auto run_with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    };
    run_with({"-o", "plain.csv", "--site-scores", "plain-sites.csv", "--summary", "plain.json"});
    run_with({"-o", "scaled.csv", "--site-scores", "scaled-sites.csv", "--summary", "scaled.json", "--scaling", "1"});
    // The species scores must be the same to the byte, since --scaling may touch only the scores
    // written beside them.
    EXPECT_EQ(dir.read("plain.csv"), dir.read("scaled.csv"));
    EXPECT_NE(dir.read("plain-sites.csv"), dir.read("scaled-sites.csv"));
    EXPECT_EQ(dir.read("plain.json").find("\"scaling\""), std::string::npos);
    // This pins the layout as well as the value: const has to come directly after scaling, on its
    // own line indented by two spaces.
    EXPECT_NE(dir.read("scaled.json").find("\"scaling\": 1,\n  \"const\": "), std::string::npos);
    // Scaling 2 leaves each lc column of unit length times the constant.
    run_with({"-o", "two.csv", "--site-scores", "two-sites.csv", "--summary", "two.json", "--scaling", "2"});
    const std::string json = dir.read("two.json");
    // The key with its quotes, colon and space is 9 characters long, so the number starts 9 after
    // the match; stod ends at whatever follows it.
    const double constant = std::stod(json.substr(json.find("\"const\": ") + 9));
    const auto sites = numbers_of(dir.read("two-sites.csv"));
    // Sums the squares down each column, one axis at a time. A column of unit length times the
    // constant has a sum of squares equal to the constant squared: a constant of 3 would give 9.
    // The tolerance grows with that square, so it stays relative whatever the constant's size.
    for (std::size_t c = 0; c < sites[0].size(); ++c) {
        double squares = 0.0;
        for (const auto& row : sites)
            squares += row[c] * row[c];
        EXPECT_NEAR(squares, constant * constant, 1e-12 * constant * constant) << c;
    }
}

// --flip turns the named axes round in every output: the site scores,
// the program's species scores and vegan's, and nothing else.
TEST(VeganScalings, FlipTurnsTheNamedAxesOnly)
{
    ScratchDir dir;
    write_tables(dir);
    // The string serves both as the option's value and as a file name suffix: the plain run writes
    // o.csv, s.csv and v.csv, the flipped one o2.csv, s2.csv and v2.csv.
    for (const std::string flip : {"", "2"}) {
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "o" + flip + ".csv", "--site-scores",
                                         "s" + flip + ".csv", "--vegan-species", "v" + flip + ".csv"};
        if (!flip.empty())
            args.insert(args.end(), {"--flip", flip});
        const RunResult run = run_cli(dir, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    for (const char* file : {"o", "s", "v"}) {
        const auto plain = numbers_of(dir.read(std::string(file) + ".csv"));
        const auto flipped = numbers_of(dir.read(std::string(file) + "2.csv"));
        // The row counts must agree before the loop uses one index for both tables.
        ASSERT_EQ(plain.size(), flipped.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(plain[i].size(), 2u);
            // The comparisons are exact, without a tolerance, because a change of sign loses no
            // digits: 0.25 on axis 2 must come back as -0.25, while axis 1 keeps its very value. A
            // zero passes too, as 0 and -0 compare equal.
            EXPECT_EQ(flipped[i][0], plain[i][0]) << file << i;
            EXPECT_EQ(flipped[i][1], -plain[i][1]) << file << i;
        }
    }
}

} // namespace

namespace {

// With --scaling the plot is vegan's triplot in that scaling, on one
// scale; without it, the program's own biplot as before.
TEST(VeganScalings, PlotIsTheTriplotOfTheScaling)
{
    ScratchDir dir;
    write_tables(dir);
    ASSERT_EQ(run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "o.csv", "--plot", "plain.svg"}).exit_code, 0);
    // This run writes o.csv a second time, hence --force; only the plot gets a new name, so that
    // both drawings can be compared.
    ASSERT_EQ(run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "o.csv", "--force", "--plot", "one.svg",
                            "--scaling", "1"})
                  .exit_code,
              0);
    const std::string plain = dir.read("plain.svg"), one = dir.read("one.svg");
    // The word may not occur anywhere in the plain drawing, so its title and notes say nothing of
    // a scaling.
    EXPECT_EQ(plain.find("scaling"), std::string::npos);
    EXPECT_NE(one.find("(standard RDA), scaling 1"), std::string::npos);
    // On failure only the first 400 characters of the drawing are printed, enough to see its
    // beginning without flooding the log.
    EXPECT_NE(one.find("to fill 75 % of the frame"), std::string::npos) << one.substr(0, 400);
    EXPECT_NE(plain, one);
}

} // namespace
