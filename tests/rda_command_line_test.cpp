// RDA runs of the command line: the written site scores give the same
// species scores back, the species scores are the RDA's species axes, the
// outputs are the same for any thread count, and every refusal names its
// place and leaves the folder as it was.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/work_storage.h"
#include "job/job.h"
#include "job/rda_job.h"
#include "support/program.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Texts joined by appending (GCC 12 warns falsely of overlaps in chains of +).
template <class... Parts> std::string joined(const Parts&... parts)
{
    // The fold runs over the comma operator, so the parts are appended from left to right. A part
    // must be something std::string::append takes, which is why callers pass numbers through
    // std::to_string first.
    std::string text;
    (text.append(parts), ...);
    return text;
}

// Maps the name of each entry in the folder to its contents. Two listings are equal when no file
// was added, removed or changed between them, and since the map sorts by name, the order in which
// the directory is walked does not matter.
std::map<std::string, std::string> listing(const ScratchDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = dir.read(entry.path().filename().string());
    return files;
}

// A species table and an explanatory table of `n` sites as write.csv()
// writes them: two numeric variables and a factor.
void write_tables(const ScratchDir& dir, int n, int p, unsigned seed)
{
    // A fixed seed repeats the same tables from run to run. The standard fixes the output of
    // mt19937 but not that of the distributions, so another standard library may give other
    // numbers; a test built on these tables should compare outputs or look for structure, not
    // expect particular values.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> count(0, 9);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::string spe = "\"\"", env = "\"\",\"depth\",\"pH\",\"use\"\n";
    for (int j = 1; j <= p; ++j)
        spe += joined(",\"sp", std::to_string(j), "\"");
    spe += "\n";
    const char* uses[] = {"hay", "graze", "mixed"};
    for (int i = 1; i <= n; ++i) {
        // The draws for a site come in a fixed order, depth, then pH, then its counts, all from
        // one generator. Adding or moving a draw changes the values that follow it.
        const double depth = normal(rng), ph = 5 + normal(rng);
        // The uses cycle with the site number: site 1 is graze, site 2 mixed, site 3 hay. With
        // three sites or more all the levels occur, which gives the factor two columns in the
        // model beside a baseline.
        const int use = i % 3;
        const std::string site = std::to_string(i);
        spe += joined("\"s", site, "\"");
        // The counts depend on the explanatory variables, so the RDA has something to explain: odd
        // species gain 0, 3 or 6 by use, and species whose number divides by 3 gain 5 where depth
        // is positive. Species 3 at a mixed site with positive depth gets 0 to 9, plus 6, plus 5,
        // hence 11 to 20.
        for (int j = 1; j <= p; ++j)
            spe += joined(",", std::to_string(count(rng) + (j % 2 ? use * 3 : 0) + (j % 3 == 0 && depth > 0 ? 5 : 0)));
        spe += "\n";
        // std::to_string keeps six decimals of a double, so the table holds rounded values. The
        // tests read their data back from the file, so the rounding is the same for all runs on
        // one folder.
        env += joined("\"s", site, "\",", std::to_string(depth), ",", std::to_string(ph), ",\"", uses[use], "\"\n");
    }
    dir.write("spe.csv", spe);
    dir.write("env.csv", env);
}

// A round trip through the files: the first run computes the RDA and writes both score files, and
// the second takes the site scores in as fitted ones. The species files must agree byte for byte,
// so the written site scores must keep enough digits to give the same species scores.
TEST(RdaCommandLine, SiteScoresGiveTheSameSpeciesScoresBack)
{
    for (const std::string transform : {"none", "hellinger", "chord"}) {
        SCOPED_TRACE(transform);
        // A new folder for each transform, so that no output of the round before can stand in for
        // a missing one.
        ScratchDir dir;
        write_tables(dir, 30, 12, 1);
        RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "--transform", transform, "-o", "rda.csv",
                                      "--site-scores", "sites.csv"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // This run starts again from the abundances in spe.csv, so it has to be given the
        // transform of the first run; otherwise the two would describe different data.
        run = run_cli(
            dir, {"-s", "spe.csv", "-f", "sites.csv", "--source", "rda", "--transform", transform, "-o", "back.csv"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read("back.csv"), dir.read("rda.csv"));
        // Four axes: depth, pH and two columns for the three uses make four explanatory columns,
        // fewer than the 12 species and the 29 degrees of freedom of 30 sites.
        const std::string sites = dir.read("sites.csv");
        EXPECT_EQ(sites.substr(0, sites.find('\n')), "site,RDA1,RDA2,RDA3,RDA4");
        // The 28 characters include the line break, so a fifth axis in the header would fail here.
        EXPECT_EQ(dir.read("rda.csv").substr(0, 28), "species,RDA1,RDA2,RDA3,RDA4\n");
    }
}

// The job's species scores from the RDA's site scores are the RDA's own
// species axes (vegan's scaling 0).
TEST(RdaCommandLine, SpeciesScoresAreTheSpeciesAxes)
{
    using namespace species_scores;
    const std::int32_t n = 50, p = 20;
    std::mt19937 rng(9);
    std::gamma_distribution<double> abundance(0.8, 2.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<ExplanatoryColumn> columns(3);
    for (std::size_t c = 0; c < 3; ++c) {
        columns[c].name = joined("x", std::to_string(c));
        for (std::int32_t i = 0; i < n; ++i)
            columns[c].values.push_back(normal(rng));
    }
    auto built = design_from_columns(columns, n, "env", "");
    // The builders return a variant. The assertion ends the test when it holds something else,
    // before std::get could throw.
    ASSERT_TRUE(std::holds_alternative<DesignMatrix>(built));
    const DesignMatrix design = std::get<DesignMatrix>(built);
    auto storage = rda_storage(n, p, design);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WorkStorage>>(storage));
    // A reference into the object that storage owns, so storage must stay alive and unmoved to the
    // end of the test.
    WorkStorage& w = *std::get<std::unique_ptr<WorkStorage>>(storage);
    ASSERT_EQ(w.room_columns, 3); // sized by the design's three columns
    // The sizes go in beside the data. The matrix is filled species by species with n as its
    // leading dimension; at() is given indices from 1, while the vectors count from 0, hence the i
    // - 1. Odd species carry the first variable, so the first axes are not noise alone.
    w.n = n, w.p = p;
    for (std::int32_t j = 1; j <= p; ++j)
        for (std::int32_t i = 1; i <= n; ++i)
            w.mat1[at(i, j, n)] = abundance(rng) + (j % 2 ? columns[0].values[static_cast<std::size_t>(i - 1)] : 0.0);
    // The request holds plain pointers to the storage and the design, so both must outlive the
    // call.
    RdaRequest request;
    request.storage = &w;
    request.design = &design;
    std::vector<std::string> notes;
    auto outcome = run_rda(request, notes);
    ASSERT_TRUE(std::holds_alternative<RdaOutcome>(outcome));
    // Refers into outcome, which must therefore stay in scope while the axes are compared.
    const RdaResult& rda = std::get<RdaOutcome>(outcome).rda;
    ASSERT_EQ(w.m, 3);
    for (std::int32_t k = 1; k <= 3; ++k) {
        // The tolerance is scaled by the axis's largest element, so elements near zero are not
        // held to a precision relative to themselves. The two matrices are indexed with leading
        // dimensions of their own, ld_species and p, which need not be equal.
        double largest = 0.0;
        for (std::int32_t j = 1; j <= p; ++j)
            largest = std::max(largest, std::fabs(rda.species_axes[at(j, k, p)]));
        for (std::int32_t j = 1; j <= p; ++j)
            EXPECT_NEAR(w.corr[at(j, k, w.ld_species)], rda.species_axes[at(j, k, p)], 1e-12 * largest)
                << j << " " << k;
    }
}

TEST(RdaCommandLine, SameFilesForAnyThreadCount)
{
    // The runs share one folder and its inputs; the thread count in the output names keeps them
    // from overwriting one another.
    ScratchDir dir;
    write_tables(dir, 400, 300, 2);
    std::map<std::string, std::string> first;
    for (const std::string threads : {"1", "2", "3", "8"}) {
        const RunResult run =
            run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "--transform", "hellinger", "-o",
                          joined("out-", threads, ".csv"), "--site-scores", joined("sites-", threads, ".csv"),
                          "--summary", joined("summary-", threads, ".json"), "-j", threads});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        for (const std::string kind : {"out-", "sites-", "summary-"}) {
            const std::string name = joined(kind, threads, kind == std::string("summary-") ? ".json" : ".csv");
            // The run with one thread is the reference, so "1" must stay first in the list:
            // looking up a kind not yet stored would insert an empty text and compare against
            // that.
            if (threads == "1")
                first[kind] = dir.read(name);
            else
                EXPECT_EQ(dir.read(name), first[kind]) << name;
        }
    }
}

TEST(RdaCommandLine, SummaryOfAModel)
{
    ScratchDir dir;
    write_tables(dir, 12, 6, 3);
    RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--summary", "-"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // These are fragments of the summary's text, so its spacing and order within a line are
    // checked too. The baseline level, graze, is missing from the variables but still has a
    // centroid.
    for (const char* key :
         {"\"sites\": 12,", "\"species\": 6,", "\"variables\": [\"depth\", \"pH\", \"use:hay\", \"use:mixed\"],",
          "\"left_out\": [],", "\"total_variance\": ", "\"r_squared\": ", "\"adjusted_r_squared\": ",
          "{\"name\": \"RDA1\", \"eigenvalue\": ", "\"biplot\": {\n    \"depth\": [",
          "\"centroids\": {\n    \"use:graze\": ["})
        EXPECT_NE(run.out.find(key), std::string::npos) << key << "\n" << run.out;
    // More explanatory columns than sites less one: everything is
    // explained, and no adjusted R squared is defined.
    dir.write("spe.csv", "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",2,5\n\"s3\",4,1\n");
    // Centred on three sites, columns have rank 2 at most. Here x becomes (0, 1, -1) and y (-2,
    // -1, 3), which are independent, so z adds nothing.
    dir.write("env.csv", "\"\",\"x\",\"y\",\"z\"\n\"s1\",1,0,2\n\"s2\",2,1,0\n\"s3\",0,5,1\n");
    run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out2.csv", "--summary", "-"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"left_out\": [\"z\"],"), std::string::npos) << run.out;
    const std::size_t at = run.out.find("\"r_squared\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(run.out.substr(at + 14)), 1.0, 1e-14) << run.out;
    // The adjustment divides by the sites less one less the rank, here 3 - 1 - 2 = 0, hence null
    // and not a number.
    EXPECT_NE(run.out.find("\"adjusted_r_squared\": null,"), std::string::npos) << run.out;
    // A column left out is a note on standard error, not a failure: the exit code above is still
    // 0.
    EXPECT_EQ(run.err, "species-scores: env.csv: \"z\" is a linear combination of the variables before it; left out\n");
}

// Explanatory tables as users write them: a named index (pandas), class
// codes made factors, no site names at all.
TEST(RdaCommandLine, ExplanatoryTablesAsUsersWriteThem)
{
    const std::string species =
        "\"\",\"a\",\"b\",\"c\"\n\"s1\",1,2,0\n\"s2\",2,5,1\n\"s3\",4,1,3\n\"s4\",0,2,2\n\"s5\",3,3,0\n";
    const std::string plain = "a,b,c\n1,2,0\n2,5,1\n4,1,3\n0,2,2\n3,3,0\n";
    // The first two rows hold the same tables. With --factor, the codes 1, 2 and 4 become levels
    // and the baseline 1 gets no column; without it, class stays one numeric variable. In the
    // third row neither table names its sites.
    const struct {
        std::string species, env;
        std::vector<std::string> extra;
        std::string variables;
    } rows[] = {
        {species,
         "site,x,class\ns1,0.5,1\ns2,1.5,2\ns3,-1,1\ns4,2,4\ns5,0,2\n",
         {"--factor", "class"},
         "[\"x\", \"class:2\", \"class:4\"]"},
        {species, "site,x,class\ns1,0.5,1\ns2,1.5,2\ns3,-1,1\ns4,2,4\ns5,0,2\n", {}, "[\"x\", \"class\"]"},
        {plain, "x,soil\n0.5,clay\n1.5,sand\n-1,clay\n2,peat\n0,sand\n", {}, "[\"x\", \"soil:peat\", \"soil:sand\"]"},
        {species,
         "\"\",\"soil\"\n\"s1\",\"clay\"\n\"s2\",\"sand\"\n\"s3\",\"clay\"\n\"s4\",\"peat\"\n\"s5\",\"sand\"\n",
         {},
         "[\"soil:peat\", \"soil:sand\"]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env);
        ScratchDir dir;
        dir.write("spe.csv", row.species);
        dir.write("env.csv", row.env);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--summary", "-"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const RunResult run = run_cli(dir, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The expected list includes its closing bracket, so an additional variable at the end
        // fails as well.
        EXPECT_NE(run.out.find("\"variables\": " + row.variables + ","), std::string::npos) << run.out;
    }
}

TEST(RdaCommandLine, RefusalsLeaveTheFolderAsItWas)
{
    const std::string species = "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",2,5\n\"s3\",4,1\n\"s4\",0,2\n";
    const std::string env =
        "\"\",\"x\",\"soil\"\n\"s1\",0.5,\"clay\"\n\"s2\",1,\"sand\"\n\"s3\",2,\"clay\"\n\"s4\",0,\"sand\"\n";
    // Closes some of the messages. Standard error is compared whole, so a row without this line
    // also checks that it is absent.
    const std::string try_help = "Try 'species-scores --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        std::string species, env;
        int status;
        std::string err;
    } rows[] = {
        {{},
         species,
         "\"\",\"x\",\"soil\"\n\"s1\",0.5,\"clay\"\n\"s2\",NA,\"sand\"\n\"s3\",2,\"clay\"\n\"s4\",0,\"sand\"\n",
         2,
         "species-scores: env.csv:3:6: a gap (\"NA\") in \"x\"; explanatory variables must be complete\n"},
        {{},
         species,
         "\"\",\"x\",\"soil\"\n\"s1\",0.5,\"clay\"\n\"s2\",1,\n\"s3\",2,\"clay\"\n\"s4\",0,\"sand\"\n",
         2,
         "species-scores: env.csv:3:8: a gap (an empty cell) in \"soil\"; explanatory variables must be complete\n"},
        {{},
         species,
         "\"\",\"x\"\n\"s1\",\n\"s2\",1\n\"s3\",2\n\"s4\",0\n",
         2,
         "species-scores: env.csv:2:6: a gap in the first data line, whose cells tell numeric variables from "
         "factors\n"},
        {{},
         species,
         "\"\",\"x\"\n\"s1\",0.5\n\"s2\",high\n\"s3\",2\n\"s4\",0\n",
         2,
         "species-scores: env.csv:3:6: expected a number, found \"high\": \"x\" is numeric from its first value; "
         "--factor x reads it as a factor\n"},
        {{},
         species,
         "\"\",\"x\"\n\"s1\",2\n\"s2\",2\n\"s3\",2\n\"s4\",2\n",
         2,
         "species-scores: env.csv: the variable \"x\" has the same value at every site; it explains nothing\n"},
        {{},
         species,
         "\"\",\"soil\"\n\"s1\",\"clay\"\n\"s2\",\"clay\"\n\"s3\",\"clay\"\n\"s4\",\"clay\"\n",
         2,
         "species-scores: env.csv: the factor \"soil\" has one level; it explains nothing\n"},
        {{},
         species,
         "plot,x\np1,0.5\np2,1\np3,2\np4,0\n",
         2,
         "species-scores: env.csv: the factor \"plot\" has a level for every site and would explain everything "
         "(R\xC2\xB2 = 1); --site-names env=yes reads it as site names\n"},
        {{},
         species,
         "\"\",\"x\"\n\"s1\",0.5\n\"s2\",1\n\"s4\",2\n\"s3\",0\n",
         2,
         "species-scores: env.csv:4: site \"s4\" where spe.csv:4 has \"s3\" (site 3): the tables list their sites in "
         "different orders\n"},
        {{},
         species,
         "\"\",\"x\"\n\"s1\",0.5\n\"s2\",1\n\"s3\",2\n",
         2,
         "species-scores: spe.csv has 4 sites, env.csv has 3\n"},
        {{"--factor", "depth"}, species, env, 2, "species-scores: env.csv: --factor: there is no column \"depth\"\n"},
        {{"--transform", "hellinger"},
         "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",0,0\n\"s3\",4,1\n\"s4\",0,2\n",
         env,
         2,
         "species-scores: spe.csv:3: a site whose abundances are all 0, which the transform cannot scale\n"},
        {{"--transform", "hellinger"},
         "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",-1,3\n\"s3\",4,1\n\"s4\",0,2\n",
         env,
         2,
         "species-scores: spe.csv:3: a negative abundance, which the Hellinger transform cannot take\n"},
        {{"--transform", "log"},
         species,
         env,
         2,
         "species-scores: --transform: expected none, hellinger or chord, found \"log\"\n" + try_help},
        {{"--source", "canoco3"},
         species,
         env,
         2,
         "species-scores: --source: an RDA of --env is a standard RDA; the other sources describe fitted site scores "
         "computed elsewhere\n" +
             try_help},
        {{"-f", "env.csv"}, species, env, 2, "species-scores: --fitted excludes --env\n" + try_help},
        {{"--summary", "-", "-o", "-"},
         species,
         env,
         2,
         "species-scores: standard output can hold only one of the score file, the plot and the summary\n" + try_help},
        {{"--summary", "env.csv", "--force"},
         species,
         env,
         2,
         "species-scores: --summary and --env name the same file\n"},
        {{"--site-scores", "out.csv"},
         species,
         env,
         2,
         "species-scores: --site-scores and --output name the same file\n"},
        {{"--plot", "p.svg"},
         species,
         "\"\",\"x\"\n\"s1\",0.5\n\"s2\",1\n\"s3\",2\n\"s4\",0\n",
         2,
         "species-scores: --plot: the RDA has 1 axis; a biplot needs two\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        ScratchDir dir;
        dir.write("spe.csv", row.species);
        dir.write("env.csv", row.env);
        // Taken after the inputs are written and before the run, so it covers their contents as
        // well as the absence of new files.
        const auto before = listing(dir);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // A row that names its own output keeps it; a second -o would change the case under test.
        if (std::find(row.args.begin(), row.args.end(), "-o") == row.args.end())
            args.insert(args.end(), {"-o", "out.csv"});
        const RunResult run = run_cli(dir, args);
        // These checks do not end the test, so a wrong exit code still shows the message and the
        // state of the folder.
        EXPECT_EQ(run.exit_code, row.status);
        EXPECT_EQ(run.err, row.err);
        // For the row that points --summary at env.csv with --force, this is what shows that the
        // input was not overwritten.
        EXPECT_EQ(listing(dir), before);
    }
}

} // namespace
