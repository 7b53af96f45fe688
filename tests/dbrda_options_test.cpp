// The distance-based RDA on the command line: a matrix of distances read
// and refused with its place, the options that go with it, and a db-RDA
// of Euclidean distances giving the RDA's numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

// Drives the command-line program through run_cli and judges it by its exit code, its error text
// and the files it leaves. The tables here are shared inputs, and each test first writes the ones
// it needs into its own ScratchDir. The refusal tests want exit code 2, a message that begins as
// expected, and no output file. The other two tests run the same data once as an RDA and once with
// Euclidean distances, then compare the numbers found by key in the two JSON summaries.
const std::string species = ",a,b,c\ns1,1,5,0\ns2,3,2,4\ns3,0,7,1\ns4,4,1,2\ns5,2,2,8\n";
const std::string env = ",x\ns1,1\ns2,2\ns3,4\ns4,3\ns5,6\n";
// Symmetric with a zero diagonal, so it is accepted. The refused matrices below are this one with
// a single fault each, which leaves one reason to refuse them.
const std::string good = ",s1,s2,s3,s4,s5\ns1,0,1,2,3,4\ns2,1,0,5,6,7\ns3,2,5,0,8,9\ns4,3,6,8,0,1\ns5,4,7,9,1,0\n";

TEST(DbrdaOptions, DistanceMatricesRefusedWithTheirPlace)
{
    ScratchDir dir;
    dir.write("env.csv", env);
    const struct {
        const char* name;
        std::string matrix;
        std::string err;
    } cases[] = {
        {"asymmetric", ",s1,s2,s3,s4,s5\ns1,0,1,2,3,4\ns2,1,0,5,6,7\ns3,2,5,0,8,9\ns4,3,6,8,0,1\ns5,4,7,9,2,0\n",
         "d.csv:5: column 5 differs from line 6's column 4: a distance matrix is symmetric"},
        {"negative", ",s1,s2,s3,s4,s5\ns1,0,-1,2,3,4\ns2,-1,0,5,6,7\ns3,2,5,0,8,9\ns4,3,6,8,0,1\ns5,4,7,9,1,0\n",
         "d.csv:2: a negative distance in column 2; distances are never negative"},
        {"a non-zero diagonal", ",s1,s2,s3,s4,s5\ns1,0,1,2,3,4\ns2,1,0.5,5,6,7\ns3,2,5,0,8,9\ns4,3,6,8,0,1\ns5,4,7,9,1,0\n",
         "d.csv:3: the distance of \"s2\" to itself is not 0"},
        {"names that differ", ",s1,s2,s3,s4,s6\ns1,0,1,2,3,4\ns2,1,0,5,6,7\ns3,2,5,0,8,9\ns4,3,6,8,0,1\ns5,4,7,9,1,0\n",
         "d.csv: column 5 is \"s6\" where row 5 is \"s5\": a distance matrix names its columns as its rows"},
        {"not square", ",s1,s2,s3,s4\ns1,0,1,2,3\ns2,1,0,5,6\ns3,2,5,0,8\ns4,3,6,8,0\ns5,4,7,9,1\n",
         "d.csv: a distance matrix is square, but this one has 5 rows and 4 columns"},
        {"other sites", ",t1,t2,t3,t4,t5\nt1,0,1,2,3,4\nt2,1,0,5,6,7\nt3,2,5,0,8,9\nt4,3,6,8,0,1\nt5,4,7,9,1,0\n", "env.csv:"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        dir.write("d.csv", row.matrix);
        // Only a summary is asked for: species scores would need a species table, and no -s is
        // given.
        const RunResult run = run_cli(dir, {"-e", "env.csv", "--distances", "d.csv", "--summary", "s.json"});
        EXPECT_EQ(run.exit_code, 2) << run.err;
        // Searching backwards from position 0 can only match at the start, so this tests a prefix
        // and leaves the rest of the message free.
        EXPECT_EQ(run.err.rfind("species-scores: " + row.err, 0), 0u) << run.err;
        EXPECT_FALSE(dir.exists("s.json"));
    }
    // The accepted matrix has to come after the loop, because its run leaves an s.json that would
    // fail the check that refused runs write none.
    dir.write("d.csv", good);
    const RunResult run = run_cli(dir, {"-e", "env.csv", "--distances", "d.csv", "--summary", "s.json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(dir.read("s.json").find("\"distance\": \"given\""), std::string::npos);
}

TEST(DbrdaOptions, OptionsRefused)
{
    ScratchDir dir;
    dir.write("spe.csv", species);
    dir.write("env.csv", env);
    dir.write("d.csv", good);
    // Site s1 has -5 for species b. The table can be read as numbers, so the refusal comes from
    // what Bray-Curtis accepts.
    dir.write("negative.csv", ",a,b\ns1,1,-5\ns2,3,2\ns3,0,7\ns4,4,1\ns5,2,2\n");
    // Ends the messages about options. The last case goes without it, as its fault lies in a file
    // and not in how the program was called.
    const std::string help = "\nTry 'species-scores --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-s", "spe.csv", "-e", "env.csv", "--distance", "bray", "--distances", "d.csv", "-o", "o.csv"},
         "--distance and --distances: the distances are computed or read, not both" + help},
        {{"-s", "spe.csv", "-e", "env.csv", "--distance", "unifrac", "-o", "o.csv"},
         "--distance: expected bray, jaccard, euclidean, manhattan, canberra, kulczynski, gower, altgower, morisita, "
         "horn, chisq, hellinger or chord, found \"unifrac\"" + help},
        {{"-s", "spe.csv", "-e", "env.csv", "--binary", "-o", "o.csv"}, "--binary: only with --distance" + help},
        {{"-s", "spe.csv", "-e", "env.csv", "--add", "lingoes", "-o", "o.csv"},
         "--add: only with --distance or --distances" + help},
        {{"-e", "env.csv", "--distances", "d.csv", "-o", "o.csv"},
         "--output: the species scores need the species table; without --species there are none" + help},
        {{"-s", "spe.csv", "-e", "env.csv", "--distance", "bray", "--scaling", "2", "-o", "o.csv"},
         "--scaling: not with a distance-based RDA, whose species have no axes of their own" + help},
        {{"-e", "env.csv", "--summary", "s.json"}, "--species is required" + help},
        {{"-s", "negative.csv", "-e", "env.csv", "--distance", "bray", "-o", "o.csv"}, "negative.csv: "},
    };
    // Each run gets the same directory, so a case may name just the files it needs; the expected
    // text in the failure output tells which case it was.
    for (const auto& row : cases) {
        const RunResult run = run_cli(dir, row.args);
        EXPECT_EQ(run.exit_code, 2) << row.err;
        EXPECT_EQ(run.err.rfind("species-scores: " + row.err, 0), 0u) << run.err;
        EXPECT_FALSE(dir.exists("o.csv"));
    }
}

// A partial db-RDA's summary names its conditions and their inertia as
// the partial RDA's does, by --condition or --covariables; of Euclidean
// distances its numbers are the partial RDA's.
TEST(DbrdaOptions, PartialSummarySaysItsConditions)
{
    ScratchDir dir;
    dir.write("spe.csv", species);
    dir.write("env.csv", ",x,y\ns1,1,0.5\ns2,2,0.1\ns3,4,0.9\ns4,3,0.4\ns5,6,0.8\n");
    // This table and x.csv are env.csv split by column. Naming y as a condition or giving it as a
    // covariable table therefore describes the same model, and one RDA serves as reference for
    // both.
    dir.write("cov.csv", ",y\ns1,0.5\ns2,0.1\ns3,0.9\ns4,0.4\ns5,0.8\n");
    dir.write("x.csv", ",x\ns1,1\ns2,2\ns3,4\ns4,3\ns5,6\n");
    ASSERT_EQ(run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "--condition", "y", "-o", "r.csv", "--summary",
                            "rda.json"})
                  .exit_code,
              0);
    // Reads the number right after the first occurrence of the key, which must be in the text. The
    // key includes the colon and the space, and stod stops at whatever follows the number. For
    // "eigenvalue" this means the first one in the file.
    const auto number_after = [](const std::string& text, const std::string& key) {
        return std::stod(text.substr(text.find(key) + key.size()));
    };
    const std::string rda = dir.read("rda.json");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"--condition", {"-e", "env.csv", "--condition", "y"}},
        {"--covariables", {"-e", "x.csv", "--covariables", "cov.csv"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both cases write d.csv and db.json, so in the second one these files already exist.
        std::vector<std::string> args = {"-s", "spe.csv", "--force", "-o", "d.csv", "--summary", "db.json",
                                         "--distance", "euclidean"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string db = dir.read("db.json");
        // The closing bracket is part of the search: x must be the only variable, with y moved to
        // the conditions.
        EXPECT_NE(db.find("\"variables\": [\"x\"],"), std::string::npos) << db;
        EXPECT_NE(db.find("\"conditions\": [\"y\"],"), std::string::npos) << db;
        EXPECT_NE(db.find("\"name\": \"dbRDA1\""), std::string::npos) << db;
        // The tolerance is relative to the RDA's number. It takes the absolute value because an
        // adjusted R squared can be negative, which would make a negative tolerance that no
        // difference meets.
        for (const std::string key : {"\"total_variance\": ", "\"conditional_variance\": ",
                                      "\"constrained_variance\": ", "\"r_squared\": ", "\"adjusted_r_squared\": ",
                                      "\"eigenvalue\": "})
            EXPECT_NEAR(number_after(db, key), number_after(rda, key), 1e-12 * std::fabs(number_after(rda, key)))
                << key;
    }
}

// Euclidean distances give the RDA's eigenvalues and R squared.
TEST(DbrdaOptions, EuclideanDistancesGiveTheRda)
{
    ScratchDir dir;
    dir.write("spe.csv", species);
    dir.write("env.csv", ",x,y\ns1,1,0.5\ns2,2,0.1\ns3,4,0.9\ns4,3,0.4\ns5,6,0.8\n");
    ASSERT_EQ(run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "r.csv", "--summary", "rda.json"}).exit_code, 0);
    // The numbers can agree only because the distances are scaled to variances: some exceed 4 (s1
    // to s5 is sqrt(1 + 9 + 64), about 8.6), so they are divided by sqrt(5 - 1) = 2.
    ASSERT_EQ(run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "d.csv", "--summary", "db.json", "--distance",
                            "euclidean"})
                  .exit_code,
              0);
    const std::string rda = dir.read("rda.json"), db = dir.read("db.json");
    const auto number_after = [](const std::string& text, const std::string& key, std::size_t from = 0) {
        return std::stod(text.substr(text.find(key, from) + key.size()));
    };
    for (const std::string key : {"\"total_variance\": ", "\"constrained_variance\": ", "\"r_squared\": "})
        EXPECT_NEAR(number_after(db, key), number_after(rda, key), 1e-12 * number_after(rda, key)) << key;
    // Compares the first eigenvalue of each summary, where the search for the key stops.
    EXPECT_NEAR(number_after(db, "\"eigenvalue\": "), number_after(rda, "\"eigenvalue\": "),
                1e-12 * number_after(rda, "\"eigenvalue\": "));
}

} // namespace
