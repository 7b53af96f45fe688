// The program's reader against the f2c run-time library's: the same read
// statements on the same standard input must leave the same values, bit
// for bit, or end in the same four-line report and an abnormal end.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

struct Script {
    std::string input;
    std::string statements;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The library converts a count beyond the 32-bit range to INT_MIN; the
// program holds it at the nearest bound. Only that difference is allowed.
bool same_but_count_bounds(const std::string& reference, const std::string& ours)
{
    const auto a = lines(reference);
    const auto b = lines(ours);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(a[i] == "i -2147483648" && b[i] == "i 2147483647"))
            return false;
    return true;
}

::testing::AssertionResult same_outcome(const Script& s)
{
    const RunResult reference = run_program({F2C_HARNESS_PROGRAM, s.statements}, RunOptions::with_input(s.input));
    const RunResult ours = run_program({READ_PROBE_PROGRAM, s.statements}, RunOptions::with_input(s.input));
    if (same_but_count_bounds(reference.out, ours.out) && reference.err == ours.err &&
        reference.signal == ours.signal && reference.exit_code == ours.exit_code)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "statements " << s.statements << ", input [" << s.input << "]\n"
                                         << "reference (status " << reference.exit_code << ", signal "
                                         << reference.signal << "):\n" << reference.out << reference.err
                                         << "ours (status " << ours.exit_code << ", signal " << ours.signal
                                         << "):\n" << ours.out << ours.err;
}

const Script curated[] = {
    {"10 5\n", "ii"},
    {"10,5\n", "ii"},
    {"10 , 5\n", "ii"},
    {"10\n5\n", "ii"},
    {"\n\n\t10\n\n5\n", "ii"},
    {"2*7\n", "ii"},
    {"10 , , 5\n", "ii"},
    {"1.5D2 1.5E+2 150 150. 15e1 .5 1.5-3 1.5d-3 1.5E-3\n", "ddddddddd"},
    {"3.0\n", "i"},
    {"12+2 5-1\n", "ii"},
    {"3*2\n4\n", "i,i"},
    {"'my data.txt'\n", "c"},
    {"my data.txt\n", "c,c"},
    {"dir/spe.txt\n", "c"},
    {"'" + std::string(100, 'q') + "'\n", "c"},
    {"x5\n", "d"},
    {"1.5x\n", "d"},
    {"1.5x 2\n", "dd"},
    {"2*7 8\n2*, 5\n3*\n", "iii,iii,ii"},
    {"-,5\n+/ 6\n5/ 6\n", "ii,ii,ii"},
    {"2*-1.5 3*+2\n", "ddddd"},
    {"00002*3\n", "ii"},
    {std::string(39, '0') + "0000000000000000000000000000000000000002*4\n", "ii"},
    {"1" + std::string(40, '0') + "*5\n", "i"},
    {"0*5\n", "i"},
    {"-2*5\n", "i"},
    {"*5\n", "i"},
    {"-0 -0.0 -1e-400 1e999 -1e999\n", "ddddd"},
    {"1e99999999 1e-99999999 1e100000000\n", "ddd"},
    {"1e000000000000000000005\n", "d"},
    {"123456789012345678901234567890123456789099999\n", "d"},
    {"1.00000000000000011102230246251565404236316680908203125001\n", "d"},
    {"0.000000000000000000000000000000000000000000000001234567890123456789012345678901234567890123\n", "d"},
    {"4.9e-324 2.4703282292062327e-324 2.2250738585072011e-308 1.7976931348623157e308 1.7976931348623159e308\n", "ddddd"},
    {"1e \n", "d"},
    {"1.5e+x\n", "d"},
    {"5-,\n", "d"},
    {"--5\n", "d"},
    {"+ 5\n", "ii"},
    {"e5\n", "d"},
    {"1d5\n", "i"},
    {"1q5\n", "dd"},
    {"inf nan\n", "d"},
    {"", "i"},
    {"5\n", "ii"},
    {"5\n", "i,i"},
    {"5", "i,i"},
    {"5 6", "i,ii"},
    {"spe.txt", "c,c"},
    {"'abc", "c,c"},
    {"'a''b'\n\"c\"\"d\"\n", "c,c"},
    {"'ab\ncd'\n", "c"},
    {"'ab\\\ncd'\n", "c"},
    {"123abc\n123\n3*abc\n0*x\n2*'a b'\n", "c,c,c,c,c"},
    {"a\n,\n/\n2* x\n", "c,c,c,c"},
    {std::string("ab\0cd\n", 6), "c"},
    {"abc def\n12 3\n1.5 2.5 3.5\n", "c,ii,ddd"},
    {"5 'name' 2.5\n", "ic"},
    // Left out, the program differs from the library on purpose:
    // {"3*2", "ii"} -- input ending while a repeat runs: the repeat serves the items, the library reports end of file.
    // {".,\n", "d"} -- a lone point is an invalid number; the library takes it as a null value.
    // {"+-5,\n", "d"} -- a value without mantissa digits is an invalid number; the library takes it as null.
    // {"3*+ 5\n", "ii"} -- a lone sign before a blank is an invalid number, after a repeat count too.
    // {"3000000000*5 6\n", "ii"} -- a repeat count beyond 32 bits overflows in the library.
    // {"3*\nxyz\n", "c"} -- r* before a line end is null values; the library starts a name with the line end.
    // {"10\r\n5\r\n", "ii"} -- CR LF is a line end; the library reads the CR as a character.
};

TEST(ReaderDifferential, CuratedCasesMatchTheLibrary)
{
    for (const Script& s : curated)
        EXPECT_TRUE(same_outcome(s));
}

// Inputs mixed from valid and malformed pieces, all with LF line ends and
// a final line end, avoiding the forms left out above.
Script generate(std::mt19937& rng)
{
    static const std::vector<std::string> tokens = {
        "0", "1", "-2", "+3", "10", "007", "42", "1.5", "-.5", ".5", "5.", "-7.25", "1e3", "1E-3", "2.5d2",
        "2.5D+2", "1.5-3", "12+2", "-0", "0.0", "1e999", "-1e999", "1e-400", "6.02e23",
        "123456789012345678901234567890123456789012345", "0.000000000000000000001234",
        "9.99999999999999999999999999999999999999999999", "1.7976931348623157e308", "4.9e-324", "2*7", "3*",
        "2*-1.5", "1*4", "10*0", "2*x", ",", "/", "x", "abc", "1.5x", "e5", "1e", "1e+", "0*5", "-2*5", "1.2.3",
        "+", "-", "1e100000000", "1d99999999", "'quoted name'", "\"dq\"", "'a''b'", "name.txt", "dir/x",
        "'multi\nline'", "3*'r'", "12ab", "*", "''",
    };
    static const std::vector<std::string> separators = {" ", "  ", "\t", ",", ", ", " , ", "\n", "\n\n", " \n"};
    static const std::vector<std::string> kinds = {"i", "ii", "d", "dd", "ddd", "id", "c"};
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    Script s;
    const int count = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int t = 0; t < count; ++t) {
        if (t > 0)
            s.input += pick(separators);
        s.input += pick(tokens);
    }
    s.input += "\n";
    const int statements = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < statements; ++i) {
        if (i > 0)
            s.statements += ',';
        s.statements += pick(kinds);
    }
    return s;
}

// Pieces that meet into one of the forms left out above.
bool left_out(const Script& s)
{
    const std::string& in = s.input;
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
        const bool after_sep = i == 0 || std::string(" \t\n,/*").find(in[i - 1]) != std::string::npos;
        const char a = in[i];
        const char b = in[i + 1];
        if (after_sep && (a == '+' || a == '-') && (b == '.' || b == '+' || b == '-'))
            return true; // sign then point or second sign: no mantissa digit
        if (after_sep && a == '.' && std::string(",/ \t\n").find(b) != std::string::npos)
            return true; // lone point
        if (a == '*' && (b == '+' || b == '-') && i + 2 < in.size() &&
            std::string(" \t\n").find(in[i + 2]) != std::string::npos)
            return true; // lone sign after a repeat count
        if (a == '*' && b == '\n' && s.statements.find('c') != std::string::npos)
            return true; // r* before a line end for a name
    }
    return false;
}

// 2000 generated inputs in eight shards, so that they can run in parallel.
class GeneratedInputs : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedInputs, MatchTheLibrary)
{
    std::mt19937 rng(20261222u + static_cast<unsigned>(GetParam()));
    int compared = 0;
    int failures = 0;
    while (compared < 250 && failures < 10) {
        const Script s = generate(rng);
        if (left_out(s))
            continue;
        ++compared;
        const auto result = same_outcome(s);
        if (!result) {
            ++failures;
            ADD_FAILURE() << result.message();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReaderDifferential, GeneratedInputs, ::testing::Range(0, 8));

} // namespace
