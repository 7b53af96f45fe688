// The RDA's summary as JSON: its numbers read back and checked against
// each other (the constrained variance, the share of each axis and the
// running share, the adjusted R squared from the rank), null for what is
// not defined, and strings that stay valid JSON whatever their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "report/rda_summary.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

// Every number that follows "key": in the text, in order.
std::vector<double> numbers_of(const std::string& json, const std::string& key)
{
    std::vector<double> values;
    const std::string tag = "\"" + key + "\": ";
    for (std::size_t at = json.find(tag); at != std::string::npos; at = json.find(tag, at + 1))
        values.push_back(std::stod(json.substr(at + tag.size())));
    return values;
}

double number_of(const std::string& json, const std::string& key)
{
    const std::vector<double> values = numbers_of(json, key);
    EXPECT_EQ(values.size(), 1u) << key;
    return values.empty() ? std::nan("") : values.front();
}

// Eight sites, three species, two variables and a factor of three levels.
const std::string species = "site,a,b,c\ns1,1,4,0\ns2,3,2,1\ns3,0,5,2\ns4,6,1,0\ns5,2,2,4\ns6,5,0,1\ns7,1,3,3\n"
                            "s8,4,1,2\n";
const std::string env = "site,x,y,soil\ns1,0.5,3,clay\ns2,1.5,1,sand\ns3,-1,4,clay\ns4,2,0,peat\ns5,0,2,sand\n"
                        "s6,1,1,peat\ns7,-0.5,3,clay\ns8,2.5,2,sand\n";

std::string summary_of(const std::string& spe, const std::string& explanatory)
{
    ScratchDir dir;
    dir.write("spe.csv", spe);
    dir.write("env.csv", explanatory);
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--summary", "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

// The constrained variance is the eigenvalues' sum, R squared its share
// of the total; each axis's proportion is its eigenvalue's share, and the
// cumulative one the share of the eigenvalues so far.
TEST(RdaSummary, VariancesAndSharesAgree)
{
    const std::string whole = summary_of(species, env);
    // The unconstrained axes follow the constrained ones; their
    // eigenvalues add up to the rest of the total, and their cumulative
    // shares go on from the constrained axes' to the whole.
    const std::size_t split = whole.find("\"unconstrained_axes\"");
    ASSERT_NE(split, std::string::npos) << whole;
    const std::string json = whole.substr(0, split), rest = whole.substr(split);
    const double total = number_of(json, "total_variance");
    const double constrained = number_of(json, "constrained_variance");
    const std::vector<double> residual = numbers_of(rest, "eigenvalue");
    const std::vector<double> residual_cumulative = numbers_of(rest, "cumulative");
    ASSERT_FALSE(residual.empty());
    double residual_sum = 0.0;
    for (std::size_t k = 0; k < residual.size(); ++k) {
        residual_sum += residual[k];
        EXPECT_NEAR(residual_cumulative[k], (constrained + residual_sum) / total, 1e-14) << k;
    }
    EXPECT_NEAR(number_of(json, "unconstrained_variance"), total - constrained, 1e-14 * total);
    EXPECT_NEAR(residual_sum, total - constrained, 1e-12 * total);
    EXPECT_NEAR(residual_cumulative.back(), 1.0, 1e-14);
    const std::vector<double> eigenvalues = numbers_of(json, "eigenvalue");
    const std::vector<double> proportions = numbers_of(json, "proportion");
    const std::vector<double> cumulative = numbers_of(json, "cumulative");
    ASSERT_EQ(eigenvalues.size(), 3u) << json;
    ASSERT_EQ(proportions.size(), 3u);
    ASSERT_EQ(cumulative.size(), 3u);
    double sum = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        sum += eigenvalues[k];
        EXPECT_NEAR(proportions[k], eigenvalues[k] / total, 1e-15);
        EXPECT_NEAR(cumulative[k], sum / total, 1e-15);
    }
    EXPECT_GT(constrained, 0.0);
    EXPECT_NEAR(constrained, sum, 1e-14 * sum);
    EXPECT_LT(constrained, total);
    EXPECT_NEAR(number_of(json, "r_squared"), constrained / total, 1e-15);
    EXPECT_NEAR(cumulative.back(), constrained / total, 1e-15);
}

// The adjusted R squared takes its degrees of freedom from the rank: here
// three columns of which one is a combination of the others, so
// 1 - (1 - R^2) (n - 1) / (n - 2 - 1); with no residual df it is null.
TEST(RdaSummary, AdjustedRSquaredFromTheRank)
{
    const std::string two_species = "site,a,b\ns1,1,4\ns2,3,2\ns3,0,5\ns4,6,1\ns5,2,2\ns6,5,0\n";
    const std::string aliased = "site,x,y,z\ns1,0.5,3,3.5\ns2,1.5,1,2.5\ns3,-1,4,3\ns4,2,0,2\ns5,0,2,2\ns6,1,1,2\n";
    const std::string json = summary_of(two_species, aliased);
    ASSERT_NE(json.find("\"left_out\": [\"z\"],"), std::string::npos) << json;
    const double r2 = number_of(json, "r_squared");
    EXPECT_NEAR(number_of(json, "adjusted_r_squared"), 1.0 - (1.0 - r2) * 5.0 / 3.0, 1e-15) << json;
}

// No residual degree of freedom (4 sites, rank 3): no adjusted R squared,
// null in the JSON and "none" in the table of -v; never inf or nan.
TEST(RdaSummary, NoResidualDfGivesNull)
{
    ScratchDir dir;
    dir.write("spe.csv", "site,a,b\ns1,1,4\ns2,3,2\ns3,0,5\ns4,6,1\n");
    dir.write("env.csv", "site,x,y,w\ns1,0.5,3,1\ns2,1.5,1,0\ns3,-1,4,0\ns4,2,0,1\n");
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--summary", "-", "-v"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"adjusted_r_squared\": null,"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(", adjusted none\n"), std::string::npos) << run.err;
    for (const char* word : {"inf", "nan", "Infinity", "NaN"}) {
        EXPECT_EQ(run.out.find(word), std::string::npos) << word;
        EXPECT_EQ(run.err.find(word), std::string::npos) << word;
    }
}

// A number that is not finite is written null wherever it stands.
TEST(RdaSummary, NumbersThatAreNotFiniteAreNull)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    RdaSummary s;
    s.sites = 4;
    s.species = 2;
    s.total_variance = 2.5;
    s.constrained_variance = 2.5;
    s.r_squared = 1.0;
    s.adjusted_r_squared = inf;
    s.axes.push_back({"RDA1", nan, -inf, 0.5});
    s.biplot.push_back({"x", {nan, 0.25}});
    const std::string json = summary_json(s);
    for (const char* text : {"\"adjusted_r_squared\": null,",
                             "{\"name\": \"RDA1\", \"eigenvalue\": null, \"proportion\": null, \"cumulative\": 0.5}",
                             "\"x\": [null, 0.25]"})
        EXPECT_NE(json.find(text), std::string::npos) << text << "\n" << json;
    for (const char* word : {"inf", "nan"})
        EXPECT_EQ(json.find(word), std::string::npos) << word;
}

// Control characters are escaped as \u00XX, quotes and backslashes by a
// backslash; every other byte, UTF-8 included, passes as it is.
TEST(JsonString, EscapesControlCharacters)
{
    const struct {
        std::string text, json;
    } rows[] = {
        {"a\tb", "\"a\\u0009b\""},
        {"\x01", "\"\\u0001\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\x1f|\x20", "\"\\u001f| \""},
        {"line\nnext\r", "\"line\\u000anext\\u000d\""},
        {"\"q\" \\", "\"\\\"q\\\" \\\\\""},
        {"\x7f", "\"\x7f\""},
        {"Carex \xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\xBF", "\"Carex \xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\xBF\""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(json_string(row.text), row.json) << row.json;
}

// The same through the command line: names of the explanatory table with
// a tab and a \x01 in them come out escaped.
TEST(JsonString, ColumnNamesWithControlCharacters)
{
    const std::string json = summary_of(
        species, "site,\"x\tdepth\",y\x01pH\ns1,0.5,3\ns2,1.5,1\ns3,-1,4\ns4,2,0\ns5,0,2\ns6,1,1\ns7,-0.5,3\ns8,2.5,2\n");
    EXPECT_NE(json.find("\"variables\": [\"x\\u0009depth\", \"y\\u0001pH\"],"), std::string::npos) << json;
    EXPECT_NE(json.find("\"x\\u0009depth\": ["), std::string::npos) << json;
    for (const char raw : {'\t', '\x01'})
        EXPECT_EQ(json.find(raw), std::string::npos);
}

} // namespace
