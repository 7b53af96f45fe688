// Labelled tables: separators, quotes, headers, site names, the numbers by
// the reader's own forms, and every refusal with its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/labelled_table.h"
#include "cli/line_reader.h"
#include "cli/table_cells.h"
#include "io/char_source.h"
#include "io/list_read.h"

namespace {

using namespace species_scores;

constexpr std::int32_t ld = 8;          // rows the test matrix holds
constexpr std::int32_t max_columns = 16; // and columns

struct Parsed {
    std::optional<TableFailure> failure;
    LabelledTable table;
    std::vector<double> mat = std::vector<double>(ld * max_columns, -99.0);
    double at(int r, int c) const { return mat[static_cast<std::size_t>(r - 1 + (c - 1) * ld)]; }
};

Parsed parse(const std::string& text, std::int32_t max_rows = ld, std::int32_t columns = ld)
{
    Parsed p;
    LineReader lines(text);
    const TableRoom room{p.mat.data(), ld, max_rows, std::min(columns, max_columns)};
    p.failure = read_labelled_table(lines, "t.csv", room, p.table);
    return p;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "[" + name + "]";
    return text;
}

// Each row: the text, the sizes, the column and site names found, and the
// last value of the table.
TEST(LabelledTable, LayoutsAsRAndSpreadsheetsWriteThem)
{
    const struct {
        const char* name;
        std::string text;
        int rows, columns;
        std::string columns_named, sites_named;
        double last;
    } rows[] = {
        {"bare blanks", "1 2\n3 4\n", 2, 2, "", "", 4},
        {"bare commas", "1,2\n3,4\n", 2, 2, "", "", 4},
        {"bare tabs", "1\t2\n3\t4\n", 2, 2, "", "", 4},
        {"write.csv", "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",3,4\n", 2, 2, "[a][b]", "[s1][s2]", 4},
        {"write.table", "\"a\" \"b\"\n\"s1\" 1 2\n\"s2\" 3 4\n", 2, 2, "[a][b]", "[s1][s2]", 4},
        {"header, no site names", "a,b\n1,2\n3,4\n", 2, 2, "[a][b]", "", 4},
        {"header naming the site column", "site\tx\ny1\t5\ny2\t6\n", 2, 1, "[x]", "[y1][y2]", 6},
        {"site names, no header", "s1 1 2\ns2 3 4\n", 2, 2, "", "[s1][s2]", 4},
        {"a later site name makes the first column names", "7 1 2\ns2 3 4\n", 2, 2, "", "[7][s2]", 4},
        {"CR LF, empty lines, blanks around cells", "\r\n a , b \r\n\r\n 1 , 2 \r\n3,4", 2, 2, "[a][b]", "", 4},
        {"byte order mark", "\xEF\xBB\xBFx,y\n1,2\n", 1, 2, "[x][y]", "", 2},
        {"quoted names with separators and doubled quotes", "\"\",\"a,1\",\"say \"\"b\"\"\"\n\"s 1\",1,2\n", 1, 2,
         "[a,1][say \"b\"]", "[s 1]", 2},
        {"UTF-8 names", "\"\",\"Carex panicea\",\"Épilobe\"\n\"relevé\",1,2\n", 1, 2, "[Carex panicea][Épilobe]",
         "[relevé]", 2},
        {"reader number forms", "1.5E-3,1.5D-3,1.5-3,.5,5.,-0\n", 1, 6, "", "", 0.0},
        {"quoted numbers", "\"1\",\"2.5\"\n", 1, 2, "", "", 2.5},
        {"one column", "RDA1\n0.25\n-1\n", 2, 1, "[RDA1]", "", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed p = parse(row.text);
        ASSERT_FALSE(p.failure) << p.failure->message;
        EXPECT_EQ(p.table.rows, row.rows);
        EXPECT_EQ(p.table.columns, row.columns);
        EXPECT_EQ(joined(p.table.column_names), row.columns_named);
        EXPECT_EQ(joined(p.table.site_names), row.sites_named);
        EXPECT_EQ(p.at(row.rows, row.columns), row.last);
    }
}

// The numbers take exactly the bits that the dialogue's reader gives them.
TEST(LabelledTable, NumbersHaveTheReadersBits)
{
    const std::string values[] = {"0.1", "-0.30000000000000004", "1.5-3", "2.5d+2", "6.02e23", "1e-400",
                                  "-1e-400", "1e999", "-0", "123456789012345678901234567890", "4.9e-324", "0.000001234"};
    std::string csv;
    for (const std::string& v : values)
        csv += (csv.empty() ? "" : ",") + v;
    const Parsed p = parse(csv + "\n", 1, 16);
    ASSERT_FALSE(p.failure) << p.failure->message;
    int column = 1;
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        CharSource in(v + "\n");
        double expected = -7;
        ASSERT_FALSE(read_doubles(in, &expected, 1, 1));
        const double got = p.mat[static_cast<std::size_t>((column - 1) * ld)];
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
        ++column;
    }
}

// Each refusal names the file and the place, and says what is wrong.
TEST(LabelledTable, RefusalsNameThePlace)
{
    const struct {
        std::string text;
        int status;
        std::string message;
    } rows[] = {
        {"a,b\n1,2\n3\n", 2, "t.csv:3: 1 cells where the first data line (line 2) has 2"},
        {"1,2\n3,4,5\n", 2, "t.csv:2: 3 cells where the first data line (line 1) has 2"},
        {"a,b\n1,\n", 2, "t.csv:2:3: an empty cell where a number belongs"},
        {"a,b\n1,NA\n", 2, "t.csv:2:3: expected a number, found \"NA\""},
        {"a,b\ns1,1,NaN\n", 2, "t.csv:2:6: expected a number, found \"NaN\""},
        {"a,b\n1,Inf\n", 2, "t.csv:2:3: expected a number, found \"Inf\""},
        {"x,y\n1,2x\n", 2, "t.csv:2:3: expected a number, found \"2x\""},
        {"x,y\n1,3*2\n", 2, "t.csv:2:3: expected a number, found \"3*2\""},
        {"x,y\n1,\"2\n", 2, "t.csv:2:3: a quote that is not closed on its line"},
        {"x,y\n1,\"2\"z\n", 2, "t.csv:2:6: text after a closing quote"},
        {"a,b\n", 2, "t.csv: no data line"},
        {"", 2, "t.csv: no data line"},
        {"\n\n", 2, "t.csv: no data line"},
        {"a,b,c,d\n1,2\n", 2, "t.csv:1: the header has 4 cells, the first data line (line 2) has 2"},
        {std::string("1,2\n3,\0\n", 8), 2, "t.csv:2:3: not a text file (a NUL byte)"},
        {"\"\",\"a\"\n\"r\xE9le\",1\n", 2, "t.csv:2:1: not UTF-8 text; save the table as UTF-8"},
        {"\"\",\"caf\xE9\"\n\"r\",1\n", 2, "t.csv:1:4: not UTF-8 text; save the table as UTF-8"},
        {"1,2,3\n", 1, "t.csv:1: 3 columns, more than 2"},
        {"1,2\n1,2\n1,2\n", 1, "t.csv:3: more than 2 sites"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const Parsed p = parse(row.text, 2, 2);
        ASSERT_TRUE(p.failure);
        EXPECT_EQ(p.failure->status, row.status);
        EXPECT_EQ(p.failure->message, row.message);
    }
}

// Lines are read in blocks: a line across a block boundary, a CR LF split
// by one, and a last line without a line end read as any other.
TEST(LabelledTable, LinesAcrossBlocks)
{
    for (const std::size_t at : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE(at);
        std::string text(at - 4, ' ');
        text += "1,2\r\n3,4"; // the CR of line 1 sits near the end of the first block
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        LineReader lines(f);
        std::vector<std::string> got;
        std::string_view line;
        while (lines.next(line)) {
            got.emplace_back(line);
            EXPECT_EQ(line.data()[line.size()], '\n');
        }
        std::fclose(f);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], std::string(at - 4, ' ') + "1,2");
        EXPECT_EQ(got[1], "3,4");
    }
}

TEST(LabelledTable, SeparatorOfTheFirstLine)
{
    EXPECT_EQ(detect_separator("a\tb,c"), Separator::tab);
    EXPECT_EQ(detect_separator("\"a,b\" c"), Separator::blanks);
    EXPECT_EQ(detect_separator("\"a,b\",c"), Separator::comma);
    EXPECT_EQ(detect_separator("1 2 3"), Separator::blanks);
}

} // namespace
