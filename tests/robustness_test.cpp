// Whatever arrives, the program ends in one of its defined ways and never
// damages a file: runs on generated answers and tables that mix valid input
// with garbage, and runs on inputs far larger than any line it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// A seeded source of test input. One engine serves the tables, the answers and the choices of the
// test, so adding, dropping or moving a draw changes all input generated after it, in later runs
// too.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return number(1, 100) <= percent; }
    // How much garbage goes in: none in a clean run, some in a noisy one.
    bool noise(int percent) { return noisy_ && chance(percent); }
    // With noise off, noise() returns false before it draws, so a clean run also takes fewer
    // numbers from the engine than a noisy one.
    void set_noisy(bool noisy) { noisy_ = noisy; }
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        // The list must not be empty, or the range would be 0 to -1. The result refers into the
        // list, so with a temporary list it must be used within the same expression, as table()
        // does.
        return from[static_cast<std::size_t>(number(0, static_cast<int>(from.size()) - 1))];
    }

    std::string garbage()
    {
        // The explicit length keeps the zero byte, at which a plain literal would end. The two
        // long pieces are repetition counts of 40 and 42 digits, beyond a 64-bit integer.
        static const std::vector<std::string> pieces = {
            "x", "abc", std::string("\0", 1), "\x01\x02", "\xff\xfe", "\xc3\x28", "1e999", "-1e999", "1e",
            std::string(40, '9').append("*1"), std::string("1").append(41, '0').append("*2"), "0*3", "'", "\"", "/", ",", ",,",
            "\r", "\r\n", "\t", "'a b'", "a/b", "nan", "inf", "1.5x", "--", "3*", "2*'q'", "\\", "é"};
        return pick(pieces);
    }

    // A number of the table, now and then something else.
    std::string value()
    {
        if (noise(3))
            return garbage();
        // These forms are valid list input and so turn up in clean runs too. A repetition such as
        // 3*7 stands for three values, so a row can supply more numbers than it has columns.
        switch (number(0, 4)) {
        case 0: return std::to_string(number(0, 30));
        case 1: return std::to_string(number(-500, 500) / 7.0);
        case 2: return "1.5D" + std::to_string(number(-3, 3));
        case 3: return std::to_string(number(1, 3)) + "*" + std::to_string(number(0, 9));
        default: return "." + std::to_string(number(0, 999));
        }
    }

    std::string table(int rows, int columns)
    {
        const std::string eol = chance(20) ? "\r\n" : "\n";
        std::string text;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                text += value() + (c + 1 < columns ? pick<std::string>({" ", ",", "\t", " , "}) : "");
            text += eol;
        }
        // The new length is below the old one, so at least one character goes and the cut may fall
        // inside a number. With "\r\n" line ends, the step after this one can leave a lone "\r".
        if (noise(10) && !text.empty())
            text.resize(static_cast<std::size_t>(number(0, static_cast<int>(text.size()) - 1))); // truncated
        if (noise(10) && !text.empty() && text.back() == '\n')
            text.pop_back(); // no final line end
        return text;
    }

    // Garbage replaces the valid answer or follows it after a blank; a clean run gets the answer
    // unchanged.
    std::string answer(const std::string& valid)
    {
        if (noise(4))
            return garbage();
        if (noise(3))
            return valid + " " + garbage();
        return valid;
    }

private:
    std::mt19937 rng_;
    bool noisy_ = true;
};

// Directories appear in entries but not in files, which lets the test tell a new directory from a
// new regular file.
struct Snapshot {
    std::map<std::string, std::string> files; // name -> contents, regular files only
    std::set<std::string> entries;
};

Snapshot snapshot(const ScratchDir& dir)
{
    Snapshot s;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(entry.path(), dir.path()).string();
        s.entries.insert(name);
        if (entry.is_regular_file())
            s.files[name] = dir.read(name);
    }
    return s;
}

// An unterminated last line is kept but marked: "a\nb" gives "a" and "b (no line end)". A report
// that lacks its final line end therefore fails the exact comparison of its last line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start != text.size())
        lines.push_back(text.substr(start) + " (no line end)");
    return lines;
}

// A search backwards from position 0 can match at the start alone, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The four lines of the fatal error report, in one of their forms.
bool fatal_report(const std::string& text)
{
    const auto lines = lines_of(text);
    if (lines.size() != 4)
        return false;
    static const std::vector<std::string> contexts = {"open", "list in", "read start", "invalid number",
                                                       "invalid integer", "exponent field", "bad repetition count",
                                                       "write", "close"};
    // The size test demands some message after the colon and blank; a bare "open: " is refused.
    const bool first = std::any_of(contexts.begin(), contexts.end(), [&](const std::string& c) {
        return starts_with(lines[0], c + ": ") && lines[0].size() > c.size() + 2;
    });
    const std::string unit = "apparent state: unit ";
    // Steps over the unit number, so that "unit 7 named x" leaves " named x" as the state. At
    // least one digit is required below.
    std::size_t digits = unit.size();
    while (digits < lines[1].size() && std::isdigit(static_cast<unsigned char>(lines[1][digits])))
        ++digits;
    const std::string state = lines[1].substr(digits);
    const bool second = starts_with(lines[1], unit) && digits > unit.size() &&
                        (state == " (unnamed)" || starts_with(state, " named "));
    const bool third = lines[2] == "last format: list io" || lines[2] == "last format: (8f10.5)" ||
                       lines[2] == "last format: (1000f10.5)";
    const bool fourth = lines[3] == "lately reading direct formatted external IO" ||
                        lines[3] == "lately writing sequential formatted external IO";
    return first && second && third && fourth;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    // The size is compared first because the unsigned subtraction would wrap round for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A score file is complete when every line ends and holds whole fields.
bool complete_score_file(const std::string& text)
{
    // An empty file passes: with no species there are no records to store.
    if (!text.empty() && text.back() != '\n')
        return false;
    std::size_t start = 0;
    // Fields are ten characters wide, so a line holds at most 100 of them. An empty line passes
    // too, being the record of a species with no axes.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        if ((nl - start) % 10 != 0 || nl - start > 1000)
            return false;
    return true;
}

class RandomRuns : public ::testing::TestWithParam<int> {};

TEST_P(RandomRuns, EndInADefinedWayAndDamageNothing)
{
    // One generator spans all 100 runs, so a run depends on those before it and cannot be repeated
    // alone from its number; the trace below therefore shows its answers.
    Generator g(1000u + static_cast<unsigned>(GetParam()));
    std::map<std::string, int> outcomes;
    for (int run_number = 0; run_number < 100; ++run_number) {
        ScratchDir dir;
        const bool noisy = g.chance(60);
        g.set_noisy(noisy);
        const int n = g.noise(8) ? 501 : g.number(0, 6);
        const int p = g.number(0, 5);
        const int m = g.noise(8) ? 101 : g.number(0, 9);
        dir.write("spe.txt", g.noise(5) ? "" : g.table(n, p));
        dir.write("fit.txt", g.table(n, m));
        dir.write("existing.txt", "keep me\n");
        fs::create_directory(dir.path() / "sub");
        dir.write("sub/inner.txt", "inner\n");
        const std::string eol = g.chance(15) ? "\r\n" : g.noise(5) ? "\r" : "\n";
        // Repeated entries weight the draw towards names that work. The first must be valid and
        // plain, because clean runs take it. Names with a slash or blank are quoted, since either
        // would end an unquoted item in list input.
        const std::vector<std::string> species_names = {"spe.txt", "spe.txt", "spe.txt", "sub", "'sub/inner.txt'",
                                                        "missing.txt", "''", "'spe.txt'"};
        const std::vector<std::string> output_names = {"out.txt", "out.txt", "existing.txt", "'sub/new.txt'",
                                                       "sub", "'sp ace.txt'", "''", "'no/such/dir/x'"};
        const auto name_of = [&](const std::vector<std::string>& names) { return noisy ? g.pick(names) : names[0]; };
        // A menu answer out of range now and then, before one in range.
        const auto menu = [&](int lo, int hi) {
            // Even a clean run can give a choice out of range first, so the program has to ask
            // again: menu(1, 3) may yield 0 or 4 on one line and then 2 on the next.
            std::string text;
            if (g.chance(30))
                text += g.answer(std::to_string(g.chance(50) ? lo - 1 : hi + 1)) + eol;
            return text + g.answer(std::to_string(g.number(lo, hi))) + eol;
        };
        std::string answers = g.answer(name_of(species_names)) + eol +
                              g.answer(std::to_string(n) + " " + std::to_string(p)) + eol +
                              g.answer(g.noise(10) ? "existing.txt" : "fit.txt") + eol +
                              g.answer(std::to_string(g.noise(10) ? n + 1 : n) + " " + std::to_string(m)) + eol;
        answers += menu(1, 3) + g.answer(name_of(output_names)) + eol;
        const std::string layout = menu(1, 2);
        answers += layout;
        // Picks the character just before the last line end, the final layout choice: in "3\n2\n"
        // it is index 4 - 1 - 1 = 2, the 2. Noise can put something else there, but the value is
        // used for clean runs alone.
        const bool single_line = layout.substr(layout.size() - 1 - eol.size(), 1) == "1";
        // Cuts the input off anywhere, from no answers at all to the full text.
        if (g.noise(10))
            answers.resize(static_cast<std::size_t>(g.number(0, static_cast<int>(answers.size()))));
        SCOPED_TRACE("run " + std::to_string(run_number) + ", answers [" + answers + "]");

        const Snapshot before = snapshot(dir);
        const RunResult run = run_species_scores(dir, answers);
        // The same directory is listed before and after the run. A file that vanished makes at()
        // throw below, which also fails the test.
        const Snapshot after = snapshot(dir);

        // Files that existed are unchanged; at most one new regular file.
        for (const auto& [name, contents] : before.files)
            EXPECT_EQ(after.files.at(name), contents) << name;
        std::vector<std::string> created;
        for (const std::string& name : after.entries)
            if (before.entries.count(name) == 0)
                created.push_back(name);
        ASSERT_LE(created.size(), 1u);
        if (!created.empty()) {
            EXPECT_TRUE(after.files.count(created[0]) == 1) << created[0];
        }

        // Any status but 0 and 1 counts as fatal here; the last branch then checks that the
        // program really aborted.
        ++outcomes[run.exit_code == 0 ? "complete" : run.exit_code == 1 ? "capacity" : "fatal"];
        if (run.exit_code == 0) {
            EXPECT_EQ(run.err, "");
            ASSERT_EQ(created.size(), 1u);
            EXPECT_TRUE(complete_score_file(after.files.at(created[0])));
            if (!noisy) {
                // A clean run stores p records of m fields, in the layout answered.
                const std::string& file = after.files.at(created[0]);
                // Layout 2 puts eight fields on a line: m = 9 gives (9 + 7) / 8 = 2 lines, so a
                // record takes 10 * 9 + 2 = 92 bytes. With m = 0 the division would give 0, yet a
                // record still has its line end.
                const int lines = single_line || m == 0 ? 1 : (m + 7) / 8;
                EXPECT_EQ(file.size(), static_cast<std::size_t>(p * (10 * m + lines)));
            }
        } else if (run.exit_code == 1) {
            // The capacity message goes to standard output, so the error stream must stay empty.
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(ends_with(run.out, " Recompile the program.\n")) << run.out;
        } else {
            ASSERT_TRUE(run.aborted()) << "status " << run.exit_code << ", signal " << run.signal << "\n" << run.err;
            EXPECT_TRUE(fatal_report(run.err)) << run.err;
        }
    }
    // The mix reaches every kind of end.
    EXPECT_GT(outcomes["complete"], 5);
    // These floors hold for each seed's 100 runs separately, so a change to the probabilities or
    // the order of draws can break them though the program is unchanged.
    EXPECT_GT(outcomes["capacity"], 0);
    EXPECT_GT(outcomes["fatal"], 5);
}

// The range excludes its end: parameters 0 to 3, thus seeds 1000 to 1003 and 400 runs in all.
INSTANTIATE_TEST_SUITE_P(Robustness, RandomRuns, ::testing::Range(0, 4));

#if !defined(SPECIES_SCORES_SANITIZED) // the sanitizers need more address space than the limit leaves
// A 100 MB line and a 10 MB quoted name, read under a 64 MiB address-space
// limit: the reader keeps neither, and cuts the name to 79 characters.
TEST(Robustness, HugeLinesAreReadInConstantMemory)
{
    ScratchDir dir;
    // A 1 and a 2 with 100,000,000 blanks between them. The species then go from 1 to 3 and from 2
    // to 4 while the fitted score goes from 1 to 2, which gives the two scores of 2.00000 expected
    // below.
    std::string line(100'000'002, ' ');
    line.front() = '1';
    line.back() = '2';
    dir.write("spe.txt", line + "\n3 4\n");
    dir.write("fit.txt", "1\n2\n");
    RunOptions options = RunOptions::with_input("spe.txt\n2 2\nfit.txt\n2 1\n1\nout.txt\n1\n");
    options.directory = dir.str();
    options.address_space_limit = 64ll << 20;
    const RunResult huge_line = run_program({SPECIES_SCORES_PROGRAM}, options);
    EXPECT_EQ(huge_line.exit_code, 0) << huge_line.err;
    EXPECT_EQ(dir.read("out.txt"), "   2.00000\n   2.00000\n");

    // The same options, limit included, serve again with new input. The quotes overwrite the first
    // and last n, leaving a name of 10,000,000 letters. No file has the shortened name, so the
    // open fails and the report shows the 79 letters kept.
    options.input = std::string(10'000'002, 'n');
    options.input.front() = options.input.back() = '\'';
    options.input += '\n';
    const RunResult huge_name = run_program({SPECIES_SCORES_PROGRAM}, options);
    EXPECT_TRUE(huge_name.aborted());
    EXPECT_EQ(huge_name.err, "open: No such file or directory\napparent state: unit 7 named " + std::string(79, 'n') +
                                 "\n" + read_report_tail);
}
#endif

} // namespace
