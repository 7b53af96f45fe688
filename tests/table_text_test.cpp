// The text of a table as the command line reads it: UTF-8 up to U+10FFFF
// and no further, places in refusals counted in characters, UTF-16 with
// its surrogate pairs decoded to the characters they stand for, and a
// quote inside an unquoted cell kept as a character of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

const std::string fitted = "site,RDA1\ns1,1\ns2,2\ns3,0\n";

struct Row {
    std::string species;
    std::string out; // the CSV written, or "" for a refusal
    std::string err;
};

void check(const Row& row)
{
    SCOPED_TRACE(row.species);
    ScratchDir dir;
    dir.write("spe.csv", row.species);
    dir.write("fit.csv", fitted);
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--format", "csv"});
    EXPECT_EQ(run.exit_code, row.out.empty() ? 2 : 0);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
}

// The scores of two species a and b of the rows below, named as the row
// names them.
std::string scores(const std::string& a, const std::string& b)
{
    return "species,RDA1\n" + a + ",-1\n" + b + ",1.5000000000000002\n";
}

// Four bytes reach U+10FFFF at F4 8F BF BF; F4 90 80 80 would be U+110000,
// past the last code point, and F5 and above begin nothing.
TEST(TableText, CodePointsAboveU10FFFFRefused)
{
    const std::string not_utf8 = "not UTF-8 text; save the table as UTF-8\n";
    for (const Row& row : {
             Row{"site,a\xF4\x8F\xBF\xBF,b\ns1,1,2\ns2,3,4\ns3,5,1\n", scores("a\xF4\x8F\xBF\xBF", "b"), ""},
             Row{"site,a\xF0\x90\x80\x80,b\ns1,1,2\ns2,3,4\ns3,5,1\n", scores("a\xF0\x90\x80\x80", "b"), ""},
             Row{"site,a\xF4\x90\x80\x80,b\ns1,1,2\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:1:6: " + not_utf8},
             Row{"site,a,b\xF7\xBF\xBF\xBF\ns1,1,2\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:1:8: " + not_utf8},
             Row{"site,a,b\ns\xF4\xA0\x80\x80,1,2\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:2:1: " + not_utf8},
         })
        check(row);
}

// The column of a refusal counts characters, not bytes: after two
// characters of two bytes each, the cell "x" is the 7th character of
// its line (the 9th byte).
TEST(TableText, RefusalColumnsCountCharacters)
{
    const std::string found_x = "expected a number, found \"x\"\n";
    for (const Row& row : {
             Row{"site,a,b\ns\xC3\xA9\xC3\xA9,1,x\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:2:7: " + found_x},
             Row{"site,a,b\n\xF0\x9F\x8C\xBF,1,x\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:2:5: " + found_x},
             Row{"site,a,b\n\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC,x,1\ns2,3,4\ns3,5,1\n", "",
                 "species-scores: spe.csv:2:5: " + found_x},
             Row{"site,a,b\ns1,1,x\ns2,3,4\ns3,5,1\n", "", "species-scores: spe.csv:2:6: " + found_x},
         })
        check(row);
}

// A quote within a cell that does not begin with one is a character of
// the cell: a name keeps it (and the CSV writer doubles it, quoting the
// name), a number with it is no number.
TEST(TableText, QuoteInsideAnUnquotedCell)
{
    for (const Row& row : {
             Row{"site,a\"b,c\ns1,1,2\ns2,3,4\ns3,5,1\n", scores("\"a\"\"b\"", "c"), ""},
             Row{"site,5\",b\ns1,1,2\ns2,3,4\ns3,5,1\n", scores("\"5\"\"\"", "b"), ""},
             Row{"site,a,b\"\"\ns1,1,2\ns2,3,4\ns3,5,1\n", scores("a", "\"b\"\"\"\"\""), ""},
             Row{"site,a,b\ns1,1,2\"\ns2,3,4\ns3,5,1\n", "",
                 "species-scores: spe.csv:2:6: expected a number, found \"2\"\"\n"},
         })
        check(row);
}

// UTF-16 as code units, with the byte-order mark first.
std::string utf16(const std::u16string& text, bool little)
{
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

// A character past U+FFFF is a pair of surrogates in UTF-16; decoded,
// it is the character's four bytes of UTF-8, as a species name in the
// scores and as a site name in the RDA's site scores.
TEST(TableText, Utf16SurrogatePairsDecoded)
{
    const struct {
        std::u16string name;
        std::string utf8;
    } names[] = {
        {u"a\U0001F33F", "a\xF0\x9F\x8C\xBF"}, // D83C DF3F
        {u"\U00010000", "\xF0\x90\x80\x80"},   // D800 DC00, the first
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},   // DBFF DFFF, the last
        {u"\U00024B62x", "\xF0\xA4\xAD\xA2x"}, // D852 DF62
    };
    for (const auto& name : names) {
        for (const bool little : {true, false}) {
            SCOPED_TRACE(name.utf8 + (little ? ", little-endian" : ", big-endian"));
            ScratchDir dir;
            dir.write("spe.csv", utf16(u"site," + name.name + u",b\ns" + name.name + u",1,2\ns2,3,4\ns3,5,1\n", little));
            dir.write("fit.csv", "site,RDA1\ns" + name.utf8 + ",1\ns2,2\ns3,0\n");
            dir.write("env.csv", "site,x,y\ns" + name.utf8 + ",1,0.5\ns2,2,3\ns3,0,1\n");
            RunResult run =
                run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--format", "csv"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, scores(name.utf8, "b"));
            run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--site-scores", "sites.csv"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            const std::string sites = dir.read("sites.csv");
            EXPECT_EQ(sites.substr(0, sites.find(',', sites.find('\n'))), "site,RDA1,RDA2\ns" + name.utf8);
        }
    }
}

} // namespace
