// How the command line reads the explanatory table: its first line is
// always a header (unless --header says no), the overrides without a
// table name reach it, columns without a header are named as R names
// them, and a table that holds nothing but site names is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

const std::string plain_species = "a,b,c\n1,2,0\n2,5,1\n4,1,3\n0,2,2\n3,3,0\n";

struct Row {
    std::string what, species, env;
    std::vector<std::string> extra;
    std::string variables; // the summary's list, or "" for a refusal
    std::string err;
};

void check(const Row& row)
{
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.write("spe.csv", row.species);
    dir.write("env.csv", row.env);
    std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--summary", "-"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const RunResult run = run_cli(dir, args);
    if (row.variables.empty()) {
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir.exists("out.csv"));
    } else {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find("\"variables\": " + row.variables + ","), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.err, row.err);
}

// A table of factors alone, without site names: every cell is text, so
// nothing in it tells a header from data but that it is the explanatory
// table's first line.
TEST(ExplanatoryTable, FirstLineIsAlwaysAHeader)
{
    for (const Row& row : {
             Row{"two factors", plain_species, "soil,use\nclay,hay\nsand,graze\nclay,graze\npeat,hay\nsand,hay\n", {},
                 "[\"soil:peat\", \"soil:sand\", \"use:hay\"]", ""},
             Row{"one factor, quoted", plain_species, "\"soil\"\n\"clay\"\n\"sand\"\n\"clay\"\n\"peat\"\n\"sand\"\n",
                 {}, "[\"soil:peat\", \"soil:sand\"]", ""},
         })
        check(row);
}

// --header and --separator without TABLE= hold for every table, the
// explanatory one included.
TEST(ExplanatoryTable, OverridesWithoutATableReachIt)
{
    const std::string bare_species = "1,2,0\n2,5,1\n4,1,3\n0,2,2\n3,3,0\n";
    const std::string semicolon_species = "a;b;c\n1;2;0\n2;5;1\n4;1;3\n0;2;2\n3;3;0\n";
    for (const Row& row : {
             Row{"--header no", bare_species, "1,0.5\n2,1.5\n1,-1\n3,2\n2,0\n", {"--header", "no"},
                 "[\"V1\", \"V2\"]", ""},
             Row{"--header env=no", plain_species, "1,0.5\n2,1.5\n1,-1\n3,2\n2,0\n", {"--header", "env=no"},
                 "[\"V1\", \"V2\"]", ""},
             Row{"--separator semicolon", semicolon_species, "x;y\n0.5;3\n1.5;1\n-1;4\n2;0\n0;2\n",
                 {"--separator", "semicolon"}, "[\"x\", \"y\"]", ""},
             // Read with semicolons, a table of commas is one column of
             // text, a level for every site.
             Row{"--separator semicolon on commas", semicolon_species, "x,y\n0.5,3\n1.5,1\n-1,4\n2,0\n0,2\n",
                 {"--separator", "semicolon"}, "",
                 "species-scores: env.csv: the factor \"x,y\" has a level for every site and would explain "
                 "everything (R\xC2\xB2 = 1); --site-names env=yes reads it as site names\n"},
         })
        check(row);
}

// Without a header the columns are V1, V2, ... from 1, as R names them,
// and --factor takes those names.
TEST(ExplanatoryTable, ColumnsWithoutAHeaderAreNamedFromV1)
{
    const std::string bare_species = "1,2,0\n2,5,1\n4,1,3\n0,2,2\n3,3,0\n";
    const std::string env = "1,0.5\n2,1.5\n1,-1\n3,2\n2,0\n";
    for (const Row& row : {
             Row{"V1 a factor", bare_species, env, {"--header", "no", "--factor", "V1"},
                 "[\"V1:2\", \"V1:3\", \"V2\"]", ""},
             Row{"V2 a factor", bare_species, env, {"--header", "no", "--factor", "V2"}, "",
                 "species-scores: env.csv: the factor \"V2\" has a level for every site and would explain "
                 "everything (R\xC2\xB2 = 1); --site-names env=yes reads it as site names\n"},
             Row{"no V0", bare_species, env, {"--header", "no", "--factor", "V0"}, "",
                 "species-scores: env.csv: --factor: there is no column \"V0\"\n"},
             Row{"no V3", bare_species, env, {"--header", "no", "--factor", "V3"}, "",
                 "species-scores: env.csv: --factor: there is no column \"V3\"\n"},
         })
        check(row);
}

// A table whose only column is the site names has no variable left: with
// an empty header the survey finds no column past the names; with a
// header, the names are known as such once they match the species
// table's, and an RDA on nothing explains nothing.
TEST(ExplanatoryTable, SiteNamesAloneRefused)
{
    const std::string species = "site,a,b,c\ns1,1,2,0\ns2,2,5,1\ns3,4,1,3\ns4,0,2,2\ns5,3,3,0\n";
    const std::string none = "species-scores: env.csv has no explanatory variable beside its site names\n";
    for (const Row& row : {
             Row{"bare", species, "site\ns1\ns2\ns3\ns4\ns5\n", {}, "", none},
             Row{"quoted", species, "\"site\"\n\"s1\"\n\"s2\"\n\"s3\"\n\"s4\"\n\"s5\"\n", {}, "", none},
             Row{"an empty header", species, "\"\"\n\"s1\"\n\"s2\"\n\"s3\"\n\"s4\"\n\"s5\"\n", {}, "",
                 "species-scores: env.csv has no explanatory variable\n"},
         })
        check(row);
}

} // namespace
