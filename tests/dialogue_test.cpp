// The dialogue end to end: the built program run with answers on standard
// input in a scratch directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/program.h"

namespace {

using namespace test_support;
namespace L = test_support::lines;

// A table of n rows and c columns: value (i, j) = j * i + offset.
std::string table(int n, int c, int offset = 0, const char* eol = "\n")
{
    // Rows and columns count from 1, so table(2, 3) is "1 2 3" and "2 4 6". The last row gets its
    // line end too, which matters because the program treats a table cut off before its line end
    // as a different failure.
    std::string text;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= c; ++j)
            text += std::to_string(j * i + offset) + (j < c ? " " : "");
        text += eol;
    }
    return text;
}

// Builds one expected output line from value(1) to value(count), each right-aligned in ten
// characters with five decimals. The parameter is a plain function pointer, so a lambda passed
// here cannot capture anything.
std::string fields(int count, double (*value)(int))
{
    std::string line;
    for (int j = 1; j <= count; ++j) {
        char f[32];
        std::snprintf(f, sizeof f, "%10.5f", value(j));
        line += f;
    }
    return line + "\n";
}

// Expects text with bare line feeds: a line end that already had its carriage return would get a
// second one.
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The run of the transcript: 30 sites, 12 species, 4 columns, a rejected
// source answer, then source 1 and layout 2.
TEST(Dialogue, TranscriptOfARun)
{
    ScratchDir dir;
    dir.write("spe.txt", table(30, 12));
    dir.write("fit.txt", table(30, 4));
    // The answers follow the order of the questions: species file and size, fitted file and size,
    // source, output file, layout. The 5 is the rejected source, which is why the menu is expected
    // twice.
    const RunResult run = run_species_scores(dir, "spe.txt\n30 12\nfit.txt\n30 4\n5\n1\nout.txt\n2\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // The standard deviation of j*i over i = 1..30 is j*sqrt(77.5).
    const std::string expected = L::species_file + L::species_size + L::fitted_file + L::fitted_size +
                                 L::source_menu + L::source_menu + L::output_file + L::layout_menu +
                                 "\n Standard deviations of species variables\n\n" +
                                 fields(12, [](int j) { return j * std::sqrt(77.5); }) +
                                 "\n Standard deviations of the site score variables\n\n" +
                                 fields(4, [](int k) { return k * std::sqrt(77.5); });
    // Comparing the whole output also shows that no correlation matrix is printed: 30 sites are
    // over its limit of 20, while 12 species and 4 columns are within the limit for the
    // deviations.
    EXPECT_EQ(run.out, expected);
    // Every correlation is 1, so the score of species j on column k is j/k.
    std::string scores;
    // Layout 2 is expected to give one line per species with one field per column. Species 2, for
    // example, reads 2.00000, 1.00000, 0.66667 and 0.50000.
    for (int j = 1; j <= 12; ++j) {
        for (int k = 1; k <= 4; ++k) {
            char f[32];
            // The cast keeps this from being an integer division, which would turn 1/2 into 0.
            std::snprintf(f, sizeof f, "%10.5f", static_cast<double>(j) / k);
            scores += f;
        }
        scores += "\n";
    }
    EXPECT_EQ(dir.read("out.txt"), scores);
}

// Each menu is printed once and then once more for each rejected answer. The source answers 0, 4
// and -1 are refused before 2, giving four menus; the layout answers 3 and 0 are refused before 1,
// giving three.
TEST(Dialogue, MenusRepeatUntilAnAnswerIsInRange)
{
    ScratchDir dir;
    dir.write("spe.txt", table(3, 1));
    dir.write("fit.txt", table(3, 1));
    const RunResult run = run_species_scores(dir, "spe.txt\n3 1\nfit.txt\n3 1\n0\n4\n-1\n2\nout.txt\n3\n0\n1\n");
    EXPECT_EQ(run.exit_code, 0);
    const std::string dialogue = L::species_file + L::species_size + L::fitted_file + L::fitted_size +
                                 L::source_menu + L::source_menu + L::source_menu + L::source_menu +
                                 L::output_file + L::layout_menu + L::layout_menu + L::layout_menu;
    EXPECT_EQ(run.out.substr(0, dialogue.size()), dialogue);
    // The deviations heading has to follow the last layout menu directly, which shows that the
    // answer 1 was taken and nothing further was asked. One species and one column keep that block
    // within its limits.
    const std::string next = "\n Standard deviations of species variables\n";
    EXPECT_EQ(run.out.substr(dialogue.size(), next.size()), next);
}

// Sites declared differently: the two lines, then the first question at
// once; the same name reads the table again from its first line.
TEST(Dialogue, RestartReadsTheSpeciesTableAgain)
{
    ScratchDir dir;
    dir.write("spe.txt", table(4, 2) + table(4, 2, 7)); // rows 5..8 differ from rows 1..4
    dir.write("fit.txt", table(4, 1) + "1\n5\n2\n8\n");
    // This run declares matching sizes from the start and serves as the reference. It writes to
    // its own file name because the program refuses an output file that already exists.
    const RunResult direct = run_species_scores(dir, "spe.txt\n4 2\nfit.txt\n4 1\n1\ndirect.txt\n1\n");
    // The fitted table is declared with 5 sites against 4 for the species table, which triggers
    // the restart. The answers then begin again from the species file name.
    const RunResult restarted =
        run_species_scores(dir, "spe.txt\n4 2\nfit.txt\n5 1\nspe.txt\n4 2\nfit.txt\n4 1\n1\nagain.txt\n1\n");
    EXPECT_EQ(restarted.exit_code, 0);
    // The source menu appears only after the second round of questions, so the mismatch is caught
    // as soon as the fitted size is known.
    const std::string start = L::species_file + L::species_size + L::fitted_file + L::fitted_size + L::restart +
                              L::species_file + L::species_size + L::fitted_file + L::fitted_size + L::source_menu;
    EXPECT_EQ(restarted.out.substr(0, start.size()), start);
    EXPECT_EQ(dir.read("again.txt"), dir.read("direct.txt"));
    // Reading a file that does not exist gives an empty string, so without this check two runs
    // that wrote nothing would compare equal.
    EXPECT_NE(dir.read("direct.txt"), "");
}

// A name that fills all 79 characters of the field stays connected: the
// second attempt reads on from where the first stopped.
TEST(Dialogue, RestartWithA79CharacterNameReadsOn)
{
    ScratchDir dir;
    // 75 letters and the four characters of the extension make exactly 79.
    const std::string long_name = std::string(75, 's') + ".txt";
    dir.write(long_name, table(4, 2) + table(4, 2, 7));
    // Holds just the rows that the second attempt should reach in the long-named file, so a plain
    // run on it gives the expected scores.
    dir.write("second-half.txt", table(4, 2, 7));
    dir.write("fit.txt", "1\n5\n2\n8\n");
    // The first attempt declares 5 fitted sites while fit.txt has four rows. Status 0 therefore
    // also shows that the mismatch is found without reading the fitted table, and that the second
    // attempt still gets its four rows from the top.
    const RunResult run = run_species_scores(
        dir, long_name + "\n4 2\nfit.txt\n5 1\n" + long_name + "\n4 2\nfit.txt\n4 1\n1\nagain.txt\n1\n");
    EXPECT_EQ(run.exit_code, 0);
    run_species_scores(dir, "second-half.txt\n4 2\nfit.txt\n4 1\n1\ndirect.txt\n1\n");
    EXPECT_EQ(dir.read("again.txt"), dir.read("direct.txt"));
}

// A count beyond its capacity: the message (both, sites first), status 1.
TEST(Dialogue, CapacityMessagesEndTheRun)
{
    const std::string sites = " Too many sites. Recompile the program.\n";
    const std::string species = " Too many species. Recompile the program.\n";
    const std::string columns = " Too many columns. Recompile the program.\n";
    // The limits are 500 sites, 500 species and 100 columns, and each row goes one over at least
    // one of them. The count 9999999999 does not fit in 32 bits and must still be reported as too
    // many sites. In the last row the sites differ as well, 4 against 3, and the capacity message
    // must win over the restart.
    const struct {
        const char* answers;
        std::string expected;
    } rows[] = {
        {"spe.txt\n501 500\n", L::species_file + L::species_size + sites},
        {"spe.txt\n500 501\n", L::species_file + L::species_size + species},
        {"spe.txt\n501 501\n", L::species_file + L::species_size + sites + species},
        {"spe.txt\n9999999999 1\n", L::species_file + L::species_size + sites},
        {"spe.txt\n3 1\nfit.txt\n3 101\n", L::species_file + L::species_size + L::fitted_file + L::fitted_size + columns},
        {"spe.txt\n3 1\nfit.txt\n4 101\n", L::species_file + L::species_size + L::fitted_file + L::fitted_size + columns},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answers);
        ScratchDir dir;
        dir.write("spe.txt", table(3, 1));
        dir.write("fit.txt", table(3, 1));
        const RunResult run = run_species_scores(dir, row.answers);
        EXPECT_EQ(run.exit_code, 1);
        // An exact match means the run stops at the message, with no further question after it.
        EXPECT_EQ(run.out, row.expected);
        EXPECT_EQ(run.err, "");
    }
}

// Counts equal to their capacities are accepted: the run goes on to read
// the table (here an empty file, so it ends there).
TEST(Dialogue, CountsAtCapacityAreAccepted)
{
    ScratchDir dir;
    dir.write("spe.txt", "");
    const RunResult run = run_species_scores(dir, "spe.txt\n500 500\n");
    EXPECT_TRUE(run.aborted());
    // No capacity message follows the size question, so 500 passed both checks before the empty
    // table ended the run.
    EXPECT_EQ(run.out, L::species_file + L::species_size);
    EXPECT_EQ(run.err, "list in: end of file\napparent state: unit 7 named spe.txt\n" + read_report_tail);
}

// Every input or output failure: its four report lines, an abnormal end,
// nothing in an output file.
TEST(Dialogue, FailuresEndWithTheFatalReport)
{
    // These answers bring the program to the source menu, so a row can go straight on to the
    // source, the output file or the layout.
    const std::string to_menus = "spe.txt\n3 1\nfit.txt\n3 1\n";
    // The units in the reports are 5 for the answers, 7 for the species table, 8 for the fitted
    // table and 9 for the output file. Running out of data gives two messages: "list in" when the
    // last line was complete, and "read start" when the input stops without a line end. Counts and
    // menu answers must be written as integers, so 3.0 and 1e0 fail although their values are
    // whole.
    const struct {
        const char* what;
        std::string spe;
        std::string answers;
        std::string first_two_lines;
    } rows[] = {
        {"species file missing", "", "missing.txt\n",
         "open: No such file or directory\napparent state: unit 7 named missing.txt\n"},
        {"fitted file missing", "1\n2\n3\n", "spe.txt\n3 1\nmissing.txt\n",
         "open: No such file or directory\napparent state: unit 8 named missing.txt\n"},
        {"output file cannot be created", "1\n2\n3\n", to_menus + "1\n'no/out.txt'\n",
         "open: No such file or directory\napparent state: unit 9 named no/out.txt\n"},
        {"output file exists", "1\n2\n3\n", to_menus + "1\nexisting.txt\n",
         "open: 'new' file exists\napparent state: unit 9 named existing.txt\n"},
        {"empty quoted name", "", "''\n", "open: null file name\napparent state: unit 7 named \n"},
        {"null first name", "", ",\n", "open: null file name\napparent state: unit 7 named \n"},
        {"answers end", "1\n2\n3\n", "spe.txt\n", "list in: end of file\napparent state: unit 5 (unnamed)\n"},
        {"answers end at the layout", "1\n2\n3\n", to_menus + "1\nout.txt\n",
         "list in: end of file\napparent state: unit 5 (unnamed)\n"},
        {"species table ends early", "1\n2\n", "spe.txt\n3 1\n",
         "list in: end of file\napparent state: unit 7 named spe.txt\n"},
        {"fitted table ends early", "1\n2\n3\n", "spe.txt\n3 1\nshort.txt\n3 1\n",
         "list in: end of file\napparent state: unit 8 named short.txt\n"},
        {"species table without last line end", "1\n2\n3", "spe.txt\n4 1\n",
         "read start: end of file\napparent state: unit 7 named spe.txt\n"},
        {"answers without last line end", "1\n2\n3\n", "spe.txt",
         "read start: end of file\napparent state: unit 5 (unnamed)\n"},
        {"word in the species table", "1\nx\n3\n", "spe.txt\n3 1\n",
         "invalid number: incomprehensible list input\napparent state: unit 7 named spe.txt\n"},
        {"word in the fitted table", "1\n2\n3\n", "spe.txt\n3 1\nbad.txt\n3 1\n",
         "invalid number: incomprehensible list input\napparent state: unit 8 named bad.txt\n"},
        {"word as a count", "1\n2\n3\n", "spe.txt\nthree 1\n",
         "invalid number: incomprehensible list input\napparent state: unit 5 (unnamed)\n"},
        {"decimal count", "1\n2\n3\n", "spe.txt\n3.0 1\n",
         "invalid integer: read unexpected character\napparent state: unit 5 (unnamed)\n"},
        {"source 2.5", "1\n2\n3\n", to_menus + "2.5\n",
         "invalid integer: read unexpected character\napparent state: unit 5 (unnamed)\n"},
        {"source 1e0", "1\n2\n3\n", to_menus + "1e0\n",
         "invalid integer: read unexpected character\napparent state: unit 5 (unnamed)\n"},
        {"exponent without digits", "1\n1.5e\n3\n", "spe.txt\n3 1\n",
         "exponent field: incomprehensible list input\napparent state: unit 7 named spe.txt\n"},
        {"zero repeat count", "1\n0*5\n3\n", "spe.txt\n3 1\n",
         "bad repetition count: incomprehensible list input\napparent state: unit 7 named spe.txt\n"},
        {"directory as a table", "", "'.'\n3 1\n",
         "list in: Is a directory\napparent state: unit 7 named .\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        // Only the species table changes from row to row. The other files are the same in each
        // directory: short.txt lacks the third of the three rows declared for it, and bad.txt has
        // a word in place of its second value.
        dir.write("spe.txt", row.spe);
        dir.write("fit.txt", "1\n2\n3\n");
        dir.write("short.txt", "1\n2\n");
        dir.write("bad.txt", "1\nlabel\n3\n");
        dir.write("existing.txt", "keep me\n");
        const RunResult run = run_species_scores(dir, row.answers);
        EXPECT_TRUE(run.aborted()) << "status " << run.exit_code << " signal " << run.signal;
        EXPECT_EQ(run.err, row.first_two_lines + read_report_tail);
        // Checked for each row, though one row alone names this file: the refusal to overwrite has
        // to leave the old content as it was.
        EXPECT_EQ(dir.read("existing.txt"), "keep me\n");
        // The output file exists only once it was connected, and then stays empty.
        EXPECT_EQ(dir.read("out.txt"), "");
    }
}

TEST(Dialogue, WindowsLineEndsReadAsTheirLfTwin)
{
    // The quoted name checks that the carriage return is dropped after a closing quote as well as
    // after a bare name and after numbers.
    const std::string answers = "spe.txt\n4 3\n'fit.txt'\n4 2\n1\nout.txt\n2\n";
    // Four sites of three species in awkward but accepted forms: a comma as separator, the third
    // site spread over two lines, and a trailing word after the last value needed. The fitted
    // table below adds a blank line between two rows.
    const std::string spe = "1 2.5 3\n4,5 6\n7 8\n 9\n10 11 12 extra\n";
    const std::string fit = "0.5 1\n2 -1\n\n3 4\n1.5 2\n";
    ScratchDir lf, windows;
    lf.write("spe.txt", spe);
    lf.write("fit.txt", fit);
    windows.write("spe.txt", crlf(spe));
    windows.write("fit.txt", crlf(fit));
    const RunResult a = run_species_scores(lf, answers);
    // The answers are converted as well as the tables, so standard input and both data files carry
    // the Windows line ends.
    const RunResult b = run_species_scores(windows, crlf(answers));
    EXPECT_EQ(a.exit_code, 0);
    EXPECT_EQ(b.exit_code, 0);
    // With 4 sites, 3 species and 2 columns both diagnostic blocks are printed, so this compares
    // the deviations and correlations computed from the two sets of files, not just the questions.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(lf.read("out.txt"), windows.read("out.txt"));
    EXPECT_NE(lf.read("out.txt"), "");
}

} // namespace
