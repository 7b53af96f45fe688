// What a run with --env draws and writes from its RDA: only the RDA's
// axes, each factor level at its own sites' mean, and the RDA's outputs
// only when there is an RDA.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

const std::string try_help = "Try 'species-scores --help' for more information.\n";

// Two variables give an RDA of two axes; with a factor of three levels,
// of three axes (three species).
const std::string species = "site,a,b,c\ns1,1,4,0\ns2,3,2,1\ns3,0,5,2\ns4,6,1,0\ns5,2,2,4\ns6,5,0,1\ns7,1,3,3\n"
                            "s8,4,1,2\n";
const std::string two_variables = "site,x,y\ns1,0.5,3\ns2,1.5,1\ns3,-1,4\ns4,2,0\ns5,0,2\ns6,1,1\ns7,-0.5,3\n"
                                  "s8,2.5,2\n";
const std::string with_factor = "site,x,soil\ns1,0.5,clay\ns2,1.5,sand\ns3,-1,clay\ns4,2,peat\ns5,0,sand\n"
                                "s6,1,peat\ns7,-0.5,clay\ns8,2.5,sand\n";

// --axes names axes of the RDA, never a column past its site scores.
TEST(RdaPlot, AxesBeyondTheRdasRefused)
{
    const struct {
        std::string env, axes;
        int status;
        std::string err;
    } rows[] = {
        {two_variables, "1,2", 0, ""},
        {two_variables, "2,1", 0, ""},
        {two_variables, "1,3", 2, "species-scores: --axes: the RDA has 2 axes; there is no axis 3\n"},
        {two_variables, "3,2", 2, "species-scores: --axes: the RDA has 2 axes; there is no axis 3\n"},
        {two_variables, "4,1", 2, "species-scores: --axes: the RDA has 2 axes; there is no axis 4\n"},
        {with_factor, "3,1", 0, ""},
        {with_factor, "1,4", 2, "species-scores: --axes: the RDA has 3 axes; there is no axis 4\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axes);
        ScratchDir dir;
        dir.write("spe.csv", species);
        dir.write("env.csv", row.env);
        const RunResult run =
            run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--plot", "p.svg", "--axes", row.axes});
        EXPECT_EQ(run.exit_code, row.status);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(dir.exists("p.svg"), row.status == 0);
        EXPECT_EQ(dir.exists("out.csv"), row.status == 0);
    }
}

std::vector<double> numbers_in(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stod(item));
    return values;
}

// Each level's centroid is the mean of the site scores of its own sites,
// in the summary and in the plot.
TEST(RdaPlot, EachLevelAtItsOwnSitesMean)
{
    ScratchDir dir;
    dir.write("spe.csv", species);
    dir.write("env.csv", "site,x,soil,use\ns1,0.5,clay,hay\ns2,1.5,sand,graze\ns3,-1,clay,graze\ns4,2,peat,hay\n"
                         "s5,0,sand,hay\ns6,1,peat,graze\ns7,-0.5,clay,graze\ns8,2.5,sand,hay\n");
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--plot", "p.svg",
                                        "--site-scores", "sites.csv", "--summary", "-"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The site scores: "site,RDA1,RDA2,RDA3", then a line a site.
    std::istringstream lines(dir.read("sites.csv"));
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line, "site,RDA1,RDA2,RDA3");
    std::map<std::string, std::vector<double>> scores;
    while (std::getline(lines, line))
        scores[line.substr(0, line.find(','))] = numbers_in(line.substr(line.find(',') + 1));
    ASSERT_EQ(scores.size(), 8u);
    const struct {
        std::string level;
        std::vector<std::string> sites;
    } levels[] = {
        {"soil:clay", {"s1", "s3", "s7"}}, {"soil:peat", {"s4", "s6"}},        {"soil:sand", {"s2", "s5", "s8"}},
        {"use:graze", {"s2", "s3", "s6", "s7"}}, {"use:hay", {"s1", "s4", "s5", "s8"}},
    };
    std::vector<std::vector<double>> centroids;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.level);
        const std::string tag = "\"" + level.level + "\": [";
        const std::size_t at = run.out.find(tag);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::size_t from = at + tag.size();
        centroids.push_back(numbers_in(run.out.substr(from, run.out.find(']', from) - from)));
        ASSERT_EQ(centroids.back().size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (const std::string& site : level.sites)
                sum += scores[site][k];
            EXPECT_NEAR(centroids.back()[k], sum / static_cast<double>(level.sites.size()), 1e-14) << "RDA" << k + 1;
        }
    }
    // The plot's markers, in the same order: across with RDA1, up with
    // RDA2, so each pair of markers lies as its pair of centroids does.
    const std::string svg = dir.read("p.svg");
    std::vector<std::pair<double, double>> markers;
    const std::string tag = "<rect class=\"centroid\" x=\"";
    for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
        const std::size_t x = at + tag.size();
        const std::size_t y = svg.find("y=\"", x) + 3;
        markers.emplace_back(std::stod(svg.substr(x)), std::stod(svg.substr(y)));
    }
    ASSERT_EQ(markers.size(), 5u) << svg;
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j) {
            SCOPED_TRACE(levels[i].level + " and " + levels[j].level);
            EXPECT_EQ(markers[i].first < markers[j].first, centroids[i][0] < centroids[j][0]);
            EXPECT_EQ(markers[i].second > markers[j].second, centroids[i][1] < centroids[j][1]);
        }
}

// The RDA's own outputs need an RDA: with --fitted they are usage errors.
TEST(RdaOutputs, NeedEnv)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"--site-scores", "sites.csv"}, "species-scores: --site-scores: only with --env\n" + try_help},
        {{"--summary", "summary.json"}, "species-scores: --summary: only with --env\n" + try_help},
        {{"--summary", "-"}, "species-scores: --summary: only with --env\n" + try_help},
        {{"--site-scores", "sites.csv", "--summary", "summary.json"},
         "species-scores: --site-scores: only with --env\n" + try_help},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        ScratchDir dir;
        dir.write("spe.csv", species);
        dir.write("fit.csv", "site,RDA1,RDA2\ns1,1,0\ns2,0,1\ns3,2,1\ns4,-1,0\ns5,0,-2\ns6,1,1\ns7,3,0\ns8,0,0\n");
        std::vector<std::string> args = {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "out.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
        for (const char* name : {"out.csv", "sites.csv", "summary.json"})
            EXPECT_FALSE(dir.exists(name)) << name;
    }
}

} // namespace
