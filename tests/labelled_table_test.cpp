// Labelled tables: separators, quotes, headers, site names, the numbers by
// the reader's own forms, and every refusal with its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "table/cell_number.h"
#include "table/labelled_table.h"
#include "table/line_reader.h"
#include "table/table_cells.h"
#include "io/char_source.h"
#include "io/list_read.h"

namespace {

using namespace species_scores;

// The matrix is stored column by column with this many places per column, so cell (2, 2) lies at
// index 1 + 8 = 9. A reader told to accept more than 8 rows would run one column into the next, so
// the room passed to parse must stay at or below this value.
constexpr std::int32_t ld = 8;          // rows the test matrix holds
constexpr std::int32_t max_columns = 16; // and columns

// One reading with all it left behind. An empty failure means the table was taken, and the table
// and matrix hold what was read only then.
struct Parsed {
    std::optional<Problem> failure;
    LabelledTable table;
    // The fill of -99 marks places the reader did not write. A value that lands in the wrong
    // place, or a cell left out, then shows up in a comparison instead of passing as a plausible
    // zero.
    std::vector<double> mat = std::vector<double>(ld * max_columns, -99.0);
    // Rows and columns count from 1 here, as in the messages, while the storage counts from 0.
    // Nothing checks the range, so callers establish the table's sizes first.
    double at(int r, int c) const { return mat[static_cast<std::size_t>(r - 1 + (c - 1) * ld)]; }
};

// Reads text as a file called t.csv, the name that the expected messages start with. The default
// room is 8 columns although the matrix has 16; a test with wider lines has to ask for more, as
// the one with 14 values does.
Parsed parse(const std::string& text, std::int32_t max_rows = ld, std::int32_t columns = ld,
             const TableSettings& settings = TableSettings{})
{
    Parsed p;
    LineReader lines(text);
    // The destination holds a bare pointer into p.mat, so the vector must not be resized while
    // reading. The column limit is capped at what the matrix holds, but max_rows is passed on as
    // given.
    const NumberDestination room{p.mat.data(), ld, max_rows, std::min(columns, max_columns)};
    p.failure = read_labelled_table(lines, "t.csv", settings, room, p.table);
    return p;
}

// The brackets keep cases apart that plain joining would merge: no names give an empty text, one
// empty name gives [], and an empty name before a gives [][a].
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "[" + name + "]";
    return text;
}

// A table read as expected: its sizes and the column and site names found.
void expect_shape(const Parsed& p, int rows, int columns, const std::string& columns_named,
                  const std::string& sites_named)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so callers that go on
    // to use the table have to look at the failure again themselves.
    ASSERT_FALSE(p.failure) << p.failure->message();
    EXPECT_EQ(p.table.rows, rows);
    EXPECT_EQ(p.table.columns, columns);
    EXPECT_EQ(joined(p.table.column_names), columns_named);
    EXPECT_EQ(joined(p.table.site_names), sites_named);
}

// Each row: the text, the sizes, the column and site names found, and the
// last value of the table.
TEST(LabelledTable, LayoutsAsRPandasAndSpreadsheetsWriteThem)
{
    // In this list a last value of -99 is a marker for a table that must be refused, so no
    // accepted row may end in that number.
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
        {"write.csv, default row names", "\"\",\"a\",\"b\"\n\"1\",1,2\n\"2\",3,4\n", 2, 2, "[a][b]", "[1][2]", 4},
        {"write.table", "\"a\" \"b\"\n\"s1\" 1 2\n\"s2\" 3 4\n", 2, 2, "[a][b]", "[s1][s2]", 4},
        {"write.csv2", "\"\";\"a\";\"b\"\n\"s1\";1,5;2\n\"s2\";3;-4,25\n", 2, 2, "[a][b]", "[s1][s2]", -4.25},
        {"to_csv(sep=';'), decimal point", ";a;b\ns1;1.5;2\ns2;3;4.5\n", 2, 2, "[a][b]", "[s1][s2]", 4.5},
        {"numeric column names over named sites", ",1,2,3\nA,1,2,3\nB,4,5,6\n", 2, 3, "[1][2][3]", "[A][B]", 6},
        {"to_csv, named string index", "site,x,y\np1,1,2\np2,3,4\n", 2, 2, "[x][y]", "[p1][p2]", 4},
        {"plot codes that look like exponents", "\"1-1\",1,2\n\"2-3\",3,4\n", 2, 2, "", "[1-1][2-3]", 4},
        {"header, no site names", "a,b\n1,2\n3,4\n", 2, 2, "[a][b]", "", 4},
        {"header naming the site column", "site\tx\ny1\t5\ny2\t6\n", 2, 1, "[x]", "[y1][y2]", 6},
        {"site names, no header", "s1 1 2\ns2 3 4\n", 2, 2, "", "[s1][s2]", 4},
        {"a blank after a closing quote", "\"\",\"a\",\"b\"\n\"s1\" ,1,2\n\"s2\"\t,3,4\n", 2, 2, "[a][b]", "[s1][s2]",
         4},
        {"only the first cells names: data", "s1,1,2\ns2,3,4\n", 2, 2, "", "[s1][s2]", 4},
        {"a header over gaps", "a,b\n1,NA\n", 1, 2, "[a][b]", "", -99},
        {"CR LF, empty lines, blanks around cells", "\r\n a , b \r\n\r\n 1 , 2 \r\n3,4", 2, 2, "[a][b]", "", 4},
        {"lines of only separators", "a,b\n,\n1,2\n , \n3,4\n", 2, 2, "[a][b]", "", 4},
        {"byte order mark", "\xEF\xBB\xBFx,y\n1,2\n", 1, 2, "[x][y]", "", 2},
        {"quoted names with separators and doubled quotes", "\"\",\"a,1\",\"say \"\"b\"\"\"\n\"s 1\",1,2\n", 1, 2,
         "[a,1][say \"b\"]", "[s 1]", 2},
        {"write.table's escaped quotes", "\"say \\\"b\\\"\" \"C:\\\"\n\"s\\\"1\" 1 2\n", 1, 2, "[say \"b\"][C:\\]",
         "[s\"1]", 2},
        {"a quoted line end", "\"\",\"two\nlines\",\"b\"\n\"s\n1\",1,2\n\"s2\",3,4\n", 2, 2, "[two\nlines][b]",
         "[s\n1][s2]", 4},
        {"spreadsheet's trailing empty columns", "a,b,,\n1,2,,\n3,4,,\n5,6\n", 3, 2, "[a][b]", "", 6},
        {"UTF-8 names", "\"\",\"Carex panicea\",\"Épilobe\"\n\"relevé\",1,2\n", 1, 2, "[Carex panicea][Épilobe]",
         "[relevé]", 2},
        {"number forms", "1.5E-3,1.5e+3,.5,5.,-0,+2\n", 1, 6, "", "", 2},
        {"quoted numbers, blanks inside quotes", "\"1\",\" 0.618 \"\n", 1, 2, "", "", 0.618},
        {"one column", "RDA1\n0.25\n-1\n", 2, 1, "[RDA1]", "", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed p = parse(row.text);
        if (row.last == -99) { // a gap: refused, after the header was taken
            ASSERT_TRUE(p.failure);
            EXPECT_EQ(p.failure->message(), "t.csv:2:3: expected a number, found \"NA\"");
            continue;
        }
        expect_shape(p, row.rows, row.columns, row.columns_named, row.sites_named);
        // expect_shape returns here even when its ASSERT failed, and after a refusal the sizes
        // need not be fit to index the matrix with.
        if (!p.failure) {
            EXPECT_EQ(p.at(row.rows, row.columns), row.last);
        }
    }
}

// The numbers take exactly the bits that the dialogue's reader gives the
// same text, also through a decimal comma.
TEST(LabelledTable, NumbersHaveTheReadersBits)
{
    // These are the texts where two readers could differ in the last bit or in a sign: halfway
    // cases such as 9007199254740993 (2^53 + 1), more digits than a double holds, denormals, and
    // tiny values that underflow. The 14 entries must stay within the 16 columns of the test
    // matrix.
    const std::string values[] = {"0.1", "-0.30000000000000004", "2.5e+2", "6.02e23", "1e-400", "-1e-400",
                                  "-0", "123456789012345678901234567890", "4.9e-324", "0.000001234",
                                  "1.00000000000000000000000000000000000000000000000001", "9007199254740993",
                                  "1.7976931348623157e308", "2.2250738585072011e-308"};
    // The second pass writes 0.1 as 0,1 between semicolons, so the same digits go through the
    // decimal comma. The entries without a point stay as they are and are valid in both passes.
    for (const char sep : {',', ';'}) {
        std::string text;
        for (const std::string& v : values) {
            std::string cell = v;
            if (sep == ';')
                std::replace(cell.begin(), cell.end(), '.', ',');
            text += (text.empty() ? "" : std::string(1, sep)) + cell;
        }
        // The third line is read past the head, where plain records take their own road.
        const Parsed p = parse(text + "\n" + text + "\n" + text + "\n", 3, 16);
        ASSERT_FALSE(p.failure) << p.failure->message();
        int column = 1;
        for (const std::string& v : values) {
            SCOPED_TRACE(v);
            // The reference is read from the original text with its point, also in the semicolon
            // pass, because only the copy in cell had its mark replaced. Starting from -7, which
            // is not among the values, shows a read that stored nothing.
            CharSource in(v + "\n");
            double expected = -7;
            ASSERT_FALSE(read_doubles(in, &expected, 1, 1));
            // All three lines are the same text, so row 1 checks the numbers read as part of the
            // head and row 3 the ones read after it, against one reference.
            for (const int row : {1, 3}) {
                const double got = p.at(row, column);
                // Comparing bytes rather than values tells -0 from 0, which == takes as equal; the
                // entries -0 and -1e-400 depend on that.
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected << " row " << row;
            }
            ++column;
        }
    }
}

// Only what R and pandas read as numbers is one: each text, and what a
// cell holding it is.
TEST(LabelledTable, WhatIsANumber)
{
    // Three outcomes lie close together: a text that is no number is a name, a missing value or a
    // lone sign or point is a gap, and a well-formed number too large for a double is out of
    // range. The difference matters because a name in the first column can make it site names,
    // while a gap cannot.
    const struct {
        const char* text;
        CellKind kind;
    } rows[] = {
        {"12", CellKind::number},       {"-1.5", CellKind::number},       {"+.5", CellKind::number},
        {"5.", CellKind::number},       {"1e5", CellKind::number},        {"1E-05", CellKind::number},
        {" 3 ", CellKind::number},      {"1.5D-3", CellKind::name},       {"1.5-3", CellKind::name},
        {"1-1", CellKind::name},        {"3*2", CellKind::name},          {"1e", CellKind::name},
        {"1e+", CellKind::name},        {"0x1A", CellKind::name},         {"1 2", CellKind::name},
        {"1/2", CellKind::name},        {"e5", CellKind::name},           {".", CellKind::gap},
        {"1O", CellKind::name},         {"", CellKind::gap},              {"NA", CellKind::gap},
        {"nan", CellKind::gap},         {"N/A", CellKind::gap},           {"#N/A", CellKind::gap},
        {"inf", CellKind::gap},         {"-Inf", CellKind::gap},          {"-", CellKind::gap},
        {"?", CellKind::gap},           {"NAN", CellKind::gap},           {"Infinity", CellKind::name},
        {"1e400", CellKind::out_of_range}, {"-1e999999999999", CellKind::out_of_range},
        {"1e-999999999999", CellKind::number}, {"1,5", CellKind::other_mark},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Only the kind is compared in this loop; the value is a place for the result and is not
        // looked at, since most kinds have no number to give.
        double value = -7;
        EXPECT_EQ(read_cell(row.text, DecimalMark::point, value).kind, row.kind);
    }
    double value = -7;
    // Overflow and underflow are treated differently: 1e400 is out of range, but a number too
    // small for a double is still a number and becomes 0. The change from -7 to 0 proves that the
    // value was stored.
    EXPECT_EQ(read_cell("1e-999999999999", DecimalMark::point, value).kind, CellKind::number);
    EXPECT_EQ(value, 0.0);
    // With the mark undecided, a comma between digits settles it, and both the mark and the value
    // 1.5 come back. Once a mark is settled, the other one is reported as other_mark rather than
    // read, as the next check shows for 1.5 under a comma.
    EXPECT_EQ(read_cell("1,5", DecimalMark::undecided, value).mark, DecimalMark::comma);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(read_cell("1.5", DecimalMark::comma, value).kind, CellKind::other_mark);
}

// Each refusal names the file and the place, and says what is wrong.
TEST(LabelledTable, RefusalsNameThePlace)
{
    const struct {
        // A std::string and not a character pointer, so that the row with a NUL byte keeps its
        // full 8 bytes; a pointer would end the text at the NUL.
        std::string text;
        int status;
        std::string message;
    } rows[] = {
        {"a,b\n1,2\n3\n", 2, "t.csv:3: 1 cells where the first data line (line 2) has 2"},
        {"1,2\n3,4\n5,6,7\n", 2, "t.csv:3: 3 cells where the first data line (line 1) has 2"},
        {"a,b\n1,\n", 2, "t.csv:2:3: an empty cell where a number belongs"},
        {"a,b\n1,NA\n", 2, "t.csv:2:3: expected a number, found \"NA\""},
        {"a,b\ns1,1,NaN\n", 2, "t.csv:2:6: expected a number, found \"NaN\""},
        {"a,b\n1,Inf\n", 2, "t.csv:2:3: expected a number, found \"Inf\""},
        {"x,y\n1,2x\n", 2, "t.csv:2:3: expected a number, found \"2x\""},
        {"x,y\n1,3*2\n", 2, "t.csv:2:3: expected a number, found \"3*2\""},
        {"x,y\n1,1.5D2\n", 2, "t.csv:2:3: expected a number, found \"1.5D2\""},
        {"x,y\n1,1e400\n", 2, "t.csv:2:3: a number out of range, found \"1e400\""},
        // A gap in the first column never makes it site names.
        {"x,y\n1,2\nNA,3\n", 2,
         "t.csv:3:1: expected a number, found \"NA\" (--site-names yes reads the first column as site names)"},
        {"x,y\n1,2\n,3\n", 2,
         "t.csv:3:1: an empty cell where a number belongs (--site-names yes reads the first column as site names)"},
        {"1,2\n\"4,000\",5\n", 2,
         "t.csv:2:1: expected a number, found \"4,000\" (--site-names yes reads the first column as site names)"},
        {"x,y\n1,2\n1O,3\n", 2,
         "t.csv:3:1: expected a number, found \"1O\" (--site-names yes reads the first column as site names)"},
        {"\"\",\"a\"\n\"s1\",1\nNA,2\n", 2,
         "t.csv:3:1: a site without a name (the first column holds site names; --site-names no reads it as numbers)"},
        {"x;y\n1,5;2\n2.5;3\n", 2,
         "t.csv:3:1: \"2.5\" has a decimal point, the numbers before it a decimal comma (line 2); use --decimal to "
         "choose"},
        // The deciding number's own line, past a quoted line end.
        {"\"\";\"a\";\"b\"\n\"s\n1\";1,5;2\n\"s2\";2.5;3\n", 2,
         "t.csv:4:6: \"2.5\" has a decimal point, the numbers before it a decimal comma (line 3); use --decimal to "
         "choose"},
        {"a,b,,\n1,2,,\n3,4,,5\n", 2, "t.csv:3:6: a value in a column that is empty in the header and the first data line"},
        {"x,y\n1,\"2\n", 2, "t.csv:2:3: a quote that is not closed"},
        {"x,y\n1,2\n\"a\nb,3\n", 2, "t.csv:3:1: a quote that is not closed"},
        {"x,y\n1,\"2\"z\n", 2, "t.csv:2:6: text after a closing quote"},
        {"x,y\n\"s\n1\",2,\"3\"z\n", 2, "t.csv:3:9: text after a closing quote"},
        {"a,b\n", 2, "t.csv: no data line"},
        {"", 2, "t.csv: no data line"},
        {"\n\n", 2, "t.csv: no data line"},
        {"a,b,c,d\n1,2\n", 2, "t.csv:1: the header has 4 cells, the first data line (line 2) has 2"},
        {std::string("1,2\n3,\0\n", 8), 2, "t.csv:2:3: not a text file (a NUL byte)"},
        {"\"\",\"a\"\n\"r\xE9le\",1\n", 2, "t.csv:2:1: not UTF-8 text; save the table as UTF-8"},
        {"\"\",\"caf\xE9\"\n\"r\",1\n", 2, "t.csv:1:4: not UTF-8 text; save the table as UTF-8"},
        {"\"\",\"a\"\n\"\xED\xA0\x80\",1\n", 2, "t.csv:2:1: not UTF-8 text; save the table as UTF-8"},
        {"1,2,3\n", 1, "t.csv:1: 3 columns, more than 2"},
        {"1,2\n1,2\n1,2\n", 1, "t.csv:3: more than 2 sites"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The room of 2 by 2 serves the last two rows, but it also fixes an order: the table whose
        // third line is 5,6,7 is out of room as well, yet the wrong number of cells must be what
        // is reported.
        const Parsed p = parse(row.text, 2, 2);
        ASSERT_TRUE(p.failure);
        // Faults in the table itself end with status 2, while a table that is merely larger than
        // the room ends with 1, so a caller can tell the two apart.
        EXPECT_EQ(exit_code(p.failure->status), row.status);
        EXPECT_EQ(p.failure->message(), row.message);
    }
}

// A table's settings without a role, as the rows give them.
struct Settled {
    // An empty optional leaves that question to the reader's guess. The rows below fill these by
    // position: separator, decimal mark, header, site names.
    std::optional<Separator> separator;
    std::optional<DecimalMark> decimal;
    std::optional<bool> header, site_names;
    // The first member is the role, left empty here. The values go by position, so the order has
    // to follow that of TableSettings; members not listed, such as plain_road, keep their
    // defaults.
    TableSettings get() const { return TableSettings{"", separator, decimal, header, site_names}; }
};

// What the user settles wins over the guesses, table by table.
TEST(LabelledTable, SettingsOverrideTheGuesses)
{
    const struct {
        const char* name;
        std::string text;
        Settled settings;
        // Zero rows mark the one case that must be refused, where a first line of names is
        // declared to be data.
        int rows, columns;
        std::string columns_named, sites_named;
    } rows[] = {
        {"a numeric header", "10,20\n1,2\n3,4\n", {{}, {}, true, {}}, 2, 2, "[10][20]", ""},
        {"a first line of names that is data", "a,b\n1,2\n", {{}, {}, false, {}}, 0, 0, "", ""},
        {"codes as site names", "1,5,6\n2,7,8\n", {{}, {}, {}, true}, 2, 2, "", "[1][2]"},
        {"names read as numbers", ",a\n1,2\n3,4\n", {{}, {}, {}, false}, 2, 2, "[][a]", ""},
        {"blank separator over commas", "1,5 2\n3 4\n", {Separator::blanks, DecimalMark::comma, {}, {}}, 2, 2, "",
         ""},
        {"semicolons with points", "1.5;2\n3;4\n", {Separator::semicolon, DecimalMark::point, {}, {}}, 2, 2, "", ""},
        {"a tab table with decimal commas", "a\tb\n1,5\t2\n", {{}, DecimalMark::comma, {}, {}}, 1, 2, "[a][b]", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed p = parse(row.text, ld, ld, row.settings.get());
        if (row.rows == 0) {
            ASSERT_TRUE(p.failure);
            EXPECT_EQ(p.failure->message(), "t.csv:1:3: expected a number, found \"b\"");
            continue;
        }
        expect_shape(p, row.rows, row.columns, row.columns_named, row.sites_named);
    }
}

// What was decided is reported: the separator, the mark, the header and
// the undecided first line, and a first column of numbers under a name.
TEST(LabelledTable, WhatWasFound)
{
    // The first data line has no decimal mark, so the comma is decided only by 2,5 on the third
    // line. The semicolon keeps that comma from being a separator.
    Parsed p = parse("\"\";\"a\"\n\"s1\";1\n\"s2\";2,5\n");
    ASSERT_FALSE(p.failure) << p.failure->message();
    EXPECT_EQ(p.table.separator, Separator::semicolon);
    EXPECT_EQ(p.table.decimal, DecimalMark::comma);
    EXPECT_TRUE(p.table.header);
    EXPECT_FALSE(p.table.header_undecided);
    // This first line can be a header over named sites or a site called plots with the values 10
    // and 20. It is taken as data, which makes two rows, and the doubt is reported in
    // header_undecided.
    p = parse("plots 10 20\ns1 1 2\n");
    ASSERT_FALSE(p.failure) << p.failure->message();
    EXPECT_FALSE(p.table.header);
    EXPECT_TRUE(p.table.header_undecided);
    EXPECT_EQ(p.table.rows, 2);
    // The first column is numeric, so it is kept as data and counted in the two columns. Its
    // header and its texts are handed back as well, which lets a caller notice that it may really
    // hold site codes.
    p = parse("site,RDA1\n1,0.5\n2,0.25\n");
    ASSERT_FALSE(p.failure) << p.failure->message();
    EXPECT_EQ(p.table.first_column_header, "site");
    EXPECT_EQ(joined(p.table.first_column), "[1][2]");
    EXPECT_EQ(p.table.columns, 2);
}

// Lines are read in blocks: a line across a block boundary, a CR LF split
// by one, and a last line without a line end read as any other.
TEST(LabelledTable, LinesAcrossBlocks)
{
    // For blocks of 65536 bytes the three lengths put the line end in turn wholly inside the first
    // block, with the CR as its last byte and the LF in the next, and wholly in the second block.
    // The CR sits at offset at - 1 and the LF at offset at.
    for (const std::size_t at : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE(at);
        std::string text(at - 4, ' ');
        text += "1,2\r\n3,4"; // the CR of line 1 sits near the end of the first block
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        // A stream that was written must be repositioned before it is read, and the reader has to
        // start at the first byte.
        std::rewind(f);
        LineReader lines(f);
        std::vector<std::string> got;
        std::string_view line;
        while (lines.next(line)) {
            got.emplace_back(line);
            // This reads one byte past the view on purpose: the reader promises a line feed there.
            // In the file the first line is followed by a CR and the last by nothing, so in both
            // cases the reader has to provide it.
            EXPECT_EQ(line.data()[line.size()], '\n');
        }
        // The file is closed before the ASSERT, which would otherwise return from the test with it
        // still open.
        std::fclose(f);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], std::string(at - 4, ' ') + "1,2");
        EXPECT_EQ(got[1], "3,4");
    }
}

// Records of plain decimals go a short road; every table must read as the
// general road reads it: the same failure, or the same table to the bit.
TEST(LabelledTable, PlainRecordsReadAsTheGeneralRoadReadsThem)
{
    // Each record is read alone after its head, so that a refusal of one
    // hides none of the others.
    const struct {
        // The name is more than a label: it becomes the start of the row's name, which later
        // decides the settings the row is read with.
        const char* name;
        // The head settles the separator, header, site names and, in some tables, the decimal
        // mark, before the record under test is reached. It ends in a line feed because the record
        // is simply appended.
        std::string head;
        std::vector<std::string> records;
    } tables[] = {
        {"numbers", "1 2\n3 4\n",
         {"-0 +0.5", "-.5 5.", "007.250 -0000.0001", "9007199254740992 9007199254740993",
          "1234567890123456789 12345678901234567890", "0.0000000000000000000001 0.00000000000000000000001",
          "0.1234567890123456789 1.000000000000000000001", "1e5 2", "1.5D-3 2", "+ 2", "1.2.3 4", "1- 2", "0x1A 2"}},
        {"gaps and names", "1 2\n3 4\n", {"NA 2", "1 .", "1 -", "Inf 2", "1 x", "? 1", "1 -Inf"}},
        {"padding and counts", "1 2\n3 4\n", {"  5\t6  ", "\t7 8", "5", "6 7 8", "1 2\xff", "1\r 2"}},
        {"quotes", "1 2\n3 4\n", {"\"5\" 6", "5 \" 6\"", "\"5 6"}},
        {"commas", "a,b\n1,2\n", {"3 , 4", "5,", ",6", "7,8,", "1;2,3", "1 ,2 "}},
        {"dropped columns", "a,b,,\n1,2,,\n", {"3,4,,", "5,6", "7,8,,9", "7,8,,,"}},
        {"decimal comma undecided", "a;b\n1;2\n", {"5;6,5", "7,25;8", "9.5;1", "1;2"}},
        {"decimal comma decided", "a;b\n1,5;2\n", {"5;6,5", "9.5;1", "1;2,"}},
        {"site names",
         "\"\",\"a\",\"b\"\n\"s1\",1,2\n",
         {"\"s2\",3,4", "s3,5,6", " \"s4\" ,7,8", "\"\",2,3", "\"NA\",3,4", "NA,3,4", "\"a\"\"b\",4,5",
          "\"C:\\\",5,6", "\"x\"y,6,7", "\"\xff\",7,8", "\"s5\",1e3,2", "\"s6\",1,2,3", "\"s7\" x,1,2"}},
        {"site names, blanks", "a b\ns1 1 2\n",
         {"s2 3 4", "\"s 3\" 5 6", "\"s4\"x 7 8", "n/a 1 2", "s5 1", "\"s6\"  1 2"}},
        {"site names, tabs", "\ta\tb\ns1\t1\t2\n", {"s 2 \t3\t4", "\t5\t6", "s3\t 7 \t8"}},
        {"numbers under a named first column", "site,x\n1,0.5\n", {"2,0.25", "3.50,1", "x,1"}},
    };
    struct Row {
        std::string name, text;
    };
    std::vector<Row> rows;
    for (const auto& table : tables)
        for (const std::string& record : table.records)
            rows.push_back({std::string(table.name) + ": " + record, table.head + record + "\n"});
    // Nine data lines exceed both rooms tried below, 8 and 3, so the limit is met on either road.
    rows.push_back({"more sites than room", "1 2\n3 4\n5 6\n7 8\n9 10\n11 12\n13 14\n15 16\n17 18\n"});
    rows.push_back({"decimal comma set with commas between", "1,2\n3,4\n5,6\n"});
    for (const auto& row : rows) {
        // The smaller room is exactly filled by a head of two data lines and one record, which
        // tests the last row that still fits.
        for (const std::int32_t max_rows : {ld, 3}) {
            SCOPED_TRACE(row.name + ", room for " + std::to_string(max_rows));
            TableSettings general;
            // Switching plain_road off sends the whole table down the general road, whose result
            // is the reference for the other reading.
            general.plain_road = false;
            TableSettings comma_mark;
            comma_mark.decimal = DecimalMark::comma;
            TableSettings general_comma = comma_mark;
            general_comma.plain_road = false;
            // Only the row whose name begins this way gets a set decimal comma. The tables called
            // decimal comma undecided and decimal comma decided do not match and are read with the
            // mark left open.
            const bool commas = row.name.starts_with("decimal comma set");
            const Parsed plain = parse(row.text, max_rows, ld, commas ? comma_mark : TableSettings{});
            const Parsed want = parse(row.text, max_rows, ld, commas ? general_comma : general);
            // This has to stop the test on a difference, since the lines below take the message of
            // both failures or the contents of both tables.
            ASSERT_EQ(plain.failure.has_value(), want.failure.has_value());
            if (want.failure) {
                EXPECT_EQ(plain.failure->message(), want.failure->message());
                continue;
            }
            EXPECT_EQ(plain.table.rows, want.table.rows);
            EXPECT_EQ(plain.table.columns, want.table.columns);
            EXPECT_EQ(plain.table.decimal, want.table.decimal);
            EXPECT_EQ(joined(plain.table.site_names), joined(want.table.site_names));
            EXPECT_EQ(joined(plain.table.first_column), joined(want.table.first_column));
            EXPECT_EQ(plain.table.site_lines, want.table.site_lines);
            // The whole matrix is compared, not just the rows of the table, so a road that writes
            // outside the table disturbs the -99 fill and is caught. Comparing bytes also
            // separates -0 from 0.
            EXPECT_EQ(std::memcmp(plain.mat.data(), want.mat.data(), plain.mat.size() * sizeof(double)), 0);
        }
    }
}

// Rows go into the storage a band at a time: tables of more rows than a
// band holds, and wide ones whose bands are a few rows, land at their
// places (also with room for more rows than the table has).
TEST(LabelledTable, RowsLandAtTheirPlacesBandByBand)
{
    for (const auto& [sites, columns] : {std::pair{70, 5}, std::pair{20, 20001}}) {
        SCOPED_TRACE(std::to_string(sites) + " x " + std::to_string(columns));
        // Gives the text of a cell from its place, counted from 0 here: row 12, column 7 is 2.7.
        // The same function writes the table and later yields the expected value, so no second
        // copy of the data is kept.
        auto cell = [](int r, int c) {
            std::string text = std::to_string(r % 10);
            text += '.';
            text += std::to_string(c % 100);
            return text;
        };
        std::string text;
        for (int r = 0; r < sites; ++r) {
            for (int c = 0; c < columns; ++c)
                text.append(c > 0 ? " " : "").append(cell(r, c));
            text += '\n';
        }
        // Three more rows than the table has make the step between columns differ from the number
        // of sites. A reader that stepped by sites would put the second column three places too
        // early.
        const std::int32_t room = sites + 3;
        std::vector<double> mat(static_cast<std::size_t>(room) * static_cast<std::size_t>(columns), -1.0);
        LineReader lines(text);
        LabelledTable table;
        const auto failure = read_labelled_table(lines, "t", TableSettings{},
                                                 NumberDestination{mat.data(), room, room, columns}, table);
        ASSERT_FALSE(failure) << failure->message();
        ASSERT_EQ(table.rows, sites);
        // Differences are counted and checked once, because the wide table has 23 x 20001 = 460023
        // places and a check on each could flood the output.
        int wrong = 0;
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < room; ++r) {
                // The spare rows at the end of each column must still hold the initial -1, which
                // no cell can equal since the texts carry no sign.
                const double want = r < sites ? std::stod(cell(r, c)) : -1.0;
                wrong += mat[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(room)] != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(LabelledTable, SeparatorOfTheFirstLine)
{
    // The separators have a rank: a tab wins over a comma, and a semicolon wins over a comma as
    // well. Those inside quotes do not count, and blanks remain when none of the others is found
    // outside quotes.
    EXPECT_EQ(detect_separator("a\tb,c"), Separator::tab);
    EXPECT_EQ(detect_separator("\"a\tb\",c"), Separator::comma);
    EXPECT_EQ(detect_separator("\"a,b\" c"), Separator::blanks);
    EXPECT_EQ(detect_separator("\"a,b\",c"), Separator::comma);
    EXPECT_EQ(detect_separator("a;b,c"), Separator::semicolon);
    EXPECT_EQ(detect_separator("\"a;b\",c"), Separator::comma);
    EXPECT_EQ(detect_separator("1 2 3"), Separator::blanks);
}

} // namespace
