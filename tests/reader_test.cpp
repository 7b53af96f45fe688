// The free-format reader, in-process: what each input gives to the items
// of a statement, or which error it ends in.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "io/char_source.h"
#include "io/list_read.h"
#include "support/read_script.h"

namespace {

using test_support::run_read_script;

// The cases below call name() while they are being initialised, and it reads this string. Within
// one file globals are initialised in order of definition, so it has to stay above them.
const std::string blanks79(79, ' ');
// Pads first and cuts afterwards, so the printed field is 79 characters wide for any text: "abc"
// gets 76 blanks, and a hundred letters lose 21.
std::string name(const std::string& text) { return "c [" + (text + blanks79).substr(0, 79) + "]\n"; }

struct Case {
    // Shown in the trace when a case fails; it plays no part in the reading.
    const char* what;
    // A std::string and not a C string, because one case has a NUL inside its input and passes the
    // length explicitly.
    std::string input;
    // One letter for each item: i for a count, d for a double, c for a name. A comma starts a new
    // read statement, which drops what is left of the line: "1 2 3\n4\n" under "ii,i" gives 1, 2
    // and then 4.
    const char* statements;
    // The values of each statement that succeeded, then the error if one ended the script. A
    // failing statement prints none of its values: "5\n" under "ii" gives only the end of file,
    // although the 5 could be read.
    std::string expected;
};

// Items start as zero or blank, and a null value leaves them alone, so "2*, 5" under "iii" gives
// 0, 0, 5. A signed number straight after the digits is an exponent: 12+2 is 12 * 10^2 = 1200, and
// 5-1 is 0.5, which a count truncates to 0.
const Case cases[] = {
    // Separators between the values of one statement.
    {"blank", "10 5\n", "ii", "i 10\ni 5\n"},
    {"comma", "10,5\n", "ii", "i 10\ni 5\n"},
    {"comma with blanks", "10 , 5\n", "ii", "i 10\ni 5\n"},
    {"tab", "10\t5\n", "ii", "i 10\ni 5\n"},
    {"over two lines", "10\n5\n", "ii", "i 10\ni 5\n"},
    {"empty lines skipped", "\n\n10\n\n\n5\n", "ii", "i 10\ni 5\n"},
    {"rest of line discarded", "1 2 3\n4\n", "ii,i", "i 1\ni 2\ni 4\n"},
    // Null values, slashes, repeat counts.
    {"null keeps the value", "10 , , 5\n7 8\n", "ii,ii", "i 10\ni 0\ni 7\ni 8\n"},
    {"leading comma", ",5\n", "ii", "i 0\ni 5\n"},
    {"lone sign before comma", "-,5\n", "ii", "i 0\ni 5\n"},
    {"lone sign before slash", "+/ 5\n", "ii", "i 0\ni 0\n"},
    {"slash ends statement", "5/ 6\n", "ii", "i 5\ni 0\n"},
    {"repeat", "2*7\n", "ii", "i 7\ni 7\n"},
    {"repeat then value", "2*7 8\n", "iii", "i 7\ni 7\ni 8\n"},
    {"repeat with comma after", "2*7, 8\n", "iii", "i 7\ni 7\ni 8\n"},
    {"repeated nulls", "2*, 5\n", "iii", "i 0\ni 0\ni 5\n"},
    {"repeated nulls at line end", "3*\n", "ii", "i 0\ni 0\n"},
    {"repeat dropped with the line", "3*2\n9\n", "i,i", "i 2\ni 9\n"},
    {"repeat of negative", "2*-1.5\n", "dd", "d -1.5\nd -1.5\n"},
    {"leading zeros in repeat", "00002*3\n", "ii", "i 3\ni 3\n"},
    {"40-digit repeat", std::string(39, '0') + "0000000000000000000000000000000000000002*4\n", "ii", "i 4\ni 4\n"},
    // Number forms.
    {"exponent forms", "1.5D2\n1.5E+2\n150\n150.\n15e1\n1.5d+2\n", "d,d,d,d,d,d",
     "d 150\nd 150\nd 150\nd 150\nd 150\nd 150\n"},
    {"point first", ".5\n", "d", "d 0.5\n"},
    {"sign exponent", "1.5-3\n", "d", "d 0.0015\n"},
    {"count with sign exponent", "12+2 5-1\n", "ii", "i 1200\ni 0\n"},
    {"negative zero reads as zero", "-0 -0.0\n", "dd", "d 0\nd 0\n"},
    {"underflow keeps its sign", "-1e-400\n", "d", "d -0\n"},
    {"overflow is infinite", "1e999 -1e999\n", "dd", "d inf\nd -inf\n"},
    {"largest exponent", "1e99999999 1e-99999999\n", "dd", "d inf\nd 0\n"},
    {"digits beyond forty scale", "123456789012345678901234567890123456789099999\n", "d",
     "d 1.2345678901234567e+44\n"},
    // The first 40 significant digits count: the rest, which would round this up, is dropped.
    {"forty-digit cut", "1.00000000000000011102230246251565404236316680908203125001\n", "d", "d 1\n"},
    {"leading zeros are not significant", "0.000000000000000000000000000000000000000000000001\n", "d", "d 9.9999999999999997e-49\n"},
    {"count beyond 32 bits", "9999999999 -9999999999\n", "ii", "i 2147483647\ni -2147483648\n"},
    {"value stopped by a letter, last of row", "1.5x\n", "d", "d 1.5\n"},
    // Line ends.
    {"CR LF", "10\r\n5\r\n", "ii", "i 10\ni 5\n"},
    {"lone CR is a character", "5\r6\n", "ii", "invalid number: incomprehensible list input\n"},
    // Errors and their contexts.
    {"letter", "x5\n", "d", "invalid number: incomprehensible list input\n"},
    {"letter after a value", "1.5x 2\n", "dd", "invalid number: incomprehensible list input\n"},
    {"lone point", ".,\n", "d", "invalid number: incomprehensible list input\n"},
    {"lone sign before blank", "+ 5\n", "ii", "invalid number: incomprehensible list input\n"},
    {"sign after repeat before blank", "3*+ 5\n", "ii", "invalid number: incomprehensible list input\n"},
    {"point in a count", "3.0\n", "i", "invalid integer: read unexpected character\n"},
    {"exponent letter in a count", "1e0\n", "i", "invalid integer: read unexpected character\n"},
    {"exponent letter without digit", "1e \n", "d", "exponent field: incomprehensible list input\n"},
    {"exponent sign without digit", "1.5e+x\n", "d", "exponent field: incomprehensible list input\n"},
    {"sign exponent without digit", "5-,\n", "d", "exponent field: incomprehensible list input\n"},
    {"exponent too large", "1e100000000\n", "d", "exponent field: incomprehensible list input\n"},
    {"zero repeat", "0*5\n", "i", "bad repetition count: incomprehensible list input\n"},
    {"negative repeat", "-2*5\n", "i", "bad repetition count: incomprehensible list input\n"},
    {"no repeat digits", "*5\n", "i", "bad repetition count: incomprehensible list input\n"},
    {"41-digit repeat", "1" + std::string(40, '0') + "*5\n", "i", "bad repetition count: incomprehensible list input\n"},
    {"input ends", "", "i", "list in: end of file\n"},
    {"input ends inside statement", "5\n", "ii", "list in: end of file\n"},
    {"after a line end, list in", "5\n", "i,i", "i 5\nlist in: end of file\n"},
    {"without a line end, read start", "5", "i,i", "i 5\nread start: end of file\n"},
    // Names.
    {"unquoted name", "spe.txt\n", "c", name("spe.txt")},
    {"unquoted name ends at blank", "my data.txt\nnext\n", "c,c", name("my") + name("next")},
    {"unquoted name ends at slash", "dir/spe.txt\n", "c", name("dir")},
    {"unquoted name ends at comma", "a,b\n", "c", name("a")},
    {"quoted name keeps blanks", "'my data.txt'\n", "c", name("my data.txt")},
    {"double quotes", "\"x y\"\n", "c", name("x y")},
    {"doubled quote", "'a''b' \"c\"\"d\"\n", "c,c", name("a'b") + "list in: end of file\n"},
    {"line end inside quotes is skipped", "'ab\ncd'\n", "c", name("abcd")},
    {"backslash before line end is a newline", "'ab\\\ncd'\n", "c", name("ab\ncd")},
    {"name cut to 79", "'" + std::string(100, 'n') + "'\n", "c", name(std::string(79, 'n'))},
    {"name starting with digits", "123abc\n", "c", name("123abc")},
    {"digits only", "123\n", "c", name("123")},
    {"repeated name", "3*abc\n", "c", name("abc")},
    {"zero is no repeat", "0*x\n", "c", name("0*x")},
    {"repeat then quoted", "2*'a b'\n", "c", name("a b")},
    {"null name keeps the field", "a\n,\n", "c,c", name("a") + name("a")},
    {"repeated null name", "2* x\n", "c", name("")},
    {"NUL ends the text", std::string("ab\0cd\n", 6), "c", name("ab")},
    {"name at input end", "abc", "c,c", name("abc") + "read start: end of file\n"},
    {"input ends inside quotes", "'abc", "c,c", name("") + "read start: end of file\n"},
    {"name with CR LF", "spe.txt\r\n", "c", name("spe.txt")},
};

TEST(Reader, CasesGiveTheirValuesOrErrors)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_read_script(c.input, c.statements), c.expected);
    }
}

// A stream is read through a buffer: a CR LF pair split by a refill, and
// lines longer than the buffer, read as they would in one piece.
TEST(Reader, StreamBuffersJoinWhatTheyCut)
{
    // Both ways of refilling have to give the same values, so the whole text is read once with
    // each.
    for (const auto refill : {species_scores::CharSource::Refill::blocks, species_scores::CharSource::Refill::lines}) {
        // The pads move the first line across multiples of 65536. With 65534 the CR is at offset
        // 65535 and the LF at 65536, one on each side; with 65535 the boundary falls between the 1
        // and its CR; with 65536 the 1 comes just after it; 131071 does the same as 65535 at the
        // second multiple.
        for (std::size_t pad : {65534u, 65535u, 65536u, 131071u}) {
            SCOPED_TRACE(pad);
            // The quoted name has 70000 characters, more than 65536, so it crosses such a boundary
            // whatever the pad.
            const std::string text = std::string(pad, ' ') + "1\r\n2\r\r\n'" + std::string(70000, 'q') + "'\r\n";
            // A temporary file is opened in binary mode, so the CR LF pairs reach the reader
            // unchanged; it is deleted when closed.
            std::FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            // C requires repositioning between writing to a stream and reading from it; this also
            // takes the reader back to the first byte.
            std::rewind(f);
            // Reads from f on demand, so f stays open until the last statement is done. The three
            // statements share this source, and each goes on at the line after the one before.
            species_scores::CharSource in(f, refill);
            std::int32_t a = 0;
            species_scores::NameField b;
            double x = 0;
            // The type of the pointer decides what is read, a count, a double or a name, and the
            // value is stored straight into the variable.
            const species_scores::ReadItem first[] = {&a};
            // The result is false when there was no error.
            EXPECT_FALSE(species_scores::read_statement(in, first));
            EXPECT_EQ(a, 1);
            // "2\r" then LF: the CR stops the value and goes with the discarded rest.
            const species_scores::ReadItem second[] = {&x};
            EXPECT_FALSE(species_scores::read_statement(in, second));
            EXPECT_EQ(x, 2.0);
            const species_scores::ReadItem third[] = {&b};
            EXPECT_FALSE(species_scores::read_statement(in, third));
            // Of the 70000 letters only the first 79 fit the field; the rest are read and dropped.
            EXPECT_EQ(b, species_scores::NameField(std::string(79, 'q')));
            // Having taken the last name, the source does not yet report its end; that shows only
            // when the next statement looks for a value.
            EXPECT_FALSE(in.at_end());
            const auto error = species_scores::read_statement(in, third);
            ASSERT_TRUE(error);
            // The input finished with a line end, so the report says "list in"; the cases above
            // give "read start" when the last line has none.
            EXPECT_EQ(species_scores::describe(*error), "list in: end of file");
            std::fclose(f);
        }
    }
}

} // namespace

namespace {

// A zero never carries a sign, on the short road for plain decimals and on
// the general road alike; an underflow keeps its sign.
TEST(Reader, SignOfZeroOnBothRoads)
{
    const struct {
        const char* text;
        // The sign bit expected of the result, which is a zero in every row.
        bool negative;
    } rows[] = {
        {"-0 ", false},     {"-0.000 ", false}, {"-.0,", false},      // plain decimals
        {"-0e5 ", false},   {"-0.0d0 ", false}, {"-0-3 ", false},     // the general road
        {"-1e-400 ", true}, {"-0.5e-330 ", true},                      // underflows
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        species_scores::CharSource in(std::string(row.text) + "\n");
        // Starts away from zero, so a read that stored nothing would fail the check below.
        double value = 7.0;
        ASSERT_FALSE(species_scores::read_doubles(in, &value, 1, 1));
        // This holds for -0.0 as well, since the two zeros compare equal; only signbit tells them
        // apart.
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(std::signbit(value), row.negative);
    }
}

} // namespace
