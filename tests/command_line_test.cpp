// The command line end to end: the same score files as the dialogue,
// labelled scores that read back to the exact doubles, refusals that
// leave the folder as it was, and the output moved into place whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include <sys/stat.h>

#include "job/job.h"
#include "io/char_source.h"
#include "io/list_read.h"
#include "support/program.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Every file of a folder with its contents.
std::map<std::string, std::string> listing(const ScratchDir& dir)
{
    // Keyed by bare file name, so two listings compare equal whatever order the directory iterator
    // gives. The iterator does not descend: a subfolder shows up only as "<dir>", and a change
    // inside it would go unseen.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files[entry.path().filename().string()] = entry.is_regular_file() ? dir.read(entry.path().filename().string()) : "<dir>";
    return files;
}

// A problem as text: values in the forms users write, bare and labelled.
struct Problem {
    // Sites, species columns and fitted score columns, in that order. They must match the sizes of
    // the two text tables, since callers pass them to the dialogue and use them as loop bounds.
    int n, p, m;
    // The cells are kept as text and not as doubles, so that the dialogue, the command line and
    // the in-process scores start from the same characters. A value rounded by its print form is
    // rounded alike for all three.
    std::vector<std::vector<std::string>> species, fitted; // [site][column]

    // Builds both tables from one generator, so a problem is fixed by its sizes and seed on a
    // given standard library. The engine's sequence is standard but that of the distributions is
    // not, so a test should compare two runs with each other and not with numbers written down
    // from one platform.
    static Problem random(int n, int p, int m, unsigned seed)
    {
        std::mt19937 rng(seed);
        Problem pr{n, p, m, {}, {}};
        // One form is drawn for each cell, so a single column mixes integers, fixed decimals and
        // exponents with small and capital E. The count 2.5 may come out as "2", "2.500",
        // "2.500000e+00", "2.5" or "2.50E+00".
        const char* forms[] = {"%.0f", "%.3f", "%.6e", "%.15g", "%.2E"};
        auto text = [&](double v) {
            char buf[64];
            std::snprintf(buf, sizeof buf, forms[rng() % 5], v);
            return std::string(buf);
        };
        // The counts are scaled by 1.25 where they are drawn, which gives zeros and whole numbers
        // as well as fractions: 2 becomes 2.5 and 4 becomes 5.
        std::poisson_distribution<int> count(3.0);
        std::normal_distribution<double> score(0.0, 1.5);
        for (int i = 0; i < n; ++i) {
            pr.species.emplace_back();
            pr.fitted.emplace_back();
            for (int j = 0; j < p; ++j)
                pr.species.back().push_back(text(count(rng) * 1.25));
            for (int k = 0; k < m; ++k)
                pr.fitted.back().push_back(text(score(rng)));
        }
        return pr;
    }

    // sep: ' ', ',' or '\t'; labels: a header and site names as write.csv
    // (comma), write.table (blank) or a spreadsheet (tab) write them.
    static std::string table(const std::vector<std::vector<std::string>>& rows, int columns, char sep, bool labels,
                             const char* prefix, const char* eol)
    {
        std::string text;
        if (labels) {
            // The corner cell above the site names. With blanks it is left out altogether, so the
            // header has one cell fewer than the data lines; with commas it is an empty quoted
            // name and with tabs the word site.
            text += sep == ' ' ? "" : (sep == ',' ? "\"\"" : "site");
            for (int c = 1; c <= columns; ++c) {
                // The first name takes a separator only when a corner cell stands before it. For
                // two columns with the prefix sp, blanks give "sp1" "sp2" while commas give
                // "","sp1","sp2"; a leading blank here would change the blank form's header.
                if (c > 1 || sep != ' ')
                    text += sep;
                text.append(1, '"').append(prefix).append(std::to_string(c)).append(1, '"');
            }
            text += eol;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Site names come from the row number alone and not from the prefix. The species and
            // fitted tables of one problem therefore name the same sites in the same order, which
            // the command line insists on when both are labelled.
            if (labels)
                text.append("\"s").append(std::to_string(i + 1)).append(1, '"').append(1, sep);
            for (std::size_t c = 0; c < rows[i].size(); ++c)
                text += (c > 0 ? std::string(1, sep) : "") + rows[i][c];
            text += eol;
        }
        return text;
    }
};

// Indexed by the dialogue's source number less one: 1 is rda, 2 is canoco3, 3 is canoco4. The
// order must stay that of the dialogue's numbers, or the two programs would be compared on
// different sources.
const char* source_names[] = {"rda", "canoco3", "canoco4"};

// The fixed file of the command line equals the dialogue's, byte for byte.
TEST(CommandLine, FixedFileIsTheDialoguesFile)
{
    // The shapes cover more sites than columns, more fitted columns than species, more columns
    // than sites (8 sites with 17 of each), and a single species with a single axis.
    const Problem problems[] = {Problem::random(13, 7, 3, 1), Problem::random(21, 5, 9, 2),
                                Problem::random(8, 17, 17, 3), Problem::random(3, 1, 1, 4)};
    for (const Problem& pr : problems) {
        for (int isrc = 1; isrc <= 3; ++isrc) {
            for (int ilay = 1; ilay <= 2; ++ilay) {
                // One folder serves one source and layout: the dialogue runs once, and its file is
                // the reference for twelve command line runs (three separators, with and without
                // labels, two line ends).
                ScratchDir dir;
                dir.write("spe.txt", Problem::table(pr.species, pr.p, ' ', false, "", "\n"));
                dir.write("fit.txt", Problem::table(pr.fitted, pr.m, ' ', false, "", "\n"));
                // The dialogue takes its answers from standard input in a fixed order: species
                // file, its sizes, fitted file, its sizes, source, output file, layout. The first
                // problem begins "spe.txt", "13 7", "fit.txt", "13 3".
                const RunResult dialogue = run_species_scores(
                    dir, "spe.txt\n" + std::to_string(pr.n) + " " + std::to_string(pr.p) + "\nfit.txt\n" +
                             std::to_string(pr.n) + " " + std::to_string(pr.m) + "\n" + std::to_string(isrc) +
                             "\nout.txt\n" + std::to_string(ilay) + "\n");
                // Fatal, because without the dialogue's file there is nothing to compare the
                // variants with. The checks on each variant below are not fatal, so one bad
                // combination does not hide the others.
                ASSERT_EQ(dialogue.exit_code, 0) << dialogue.err;
                const std::string expected = dir.read("out.txt");
                int variant = 0;
                for (const char sep : {' ', ',', '\t'}) {
                    for (const bool labels : {false, true}) {
                        for (const char* eol : {"\n", "\r\n"}) {
                            SCOPED_TRACE("n " + std::to_string(pr.n) + " source " + std::to_string(isrc) +
                                         " layout " + std::to_string(ilay) + " sep '" + sep + "' labels " +
                                         std::to_string(labels) + " eol " + std::to_string(std::strlen(eol)));
                            // A running number gives each variant its own input and output names.
                            // The outputs are thus new files, and no run needs --force or can be
                            // judged by the file of an earlier one.
                            const std::string v = std::to_string(variant++);
                            dir.write("s" + v, Problem::table(pr.species, pr.p, sep, labels, "sp", eol));
                            dir.write("f" + v, Problem::table(pr.fitted, pr.m, sep, labels, "RDA", eol));
                            // No --format is given and the output name has no extension, so these
                            // runs also check that the fixed form is what such a name gets.
                            const RunResult cli = run_cli(dir, {"-s", "s" + v, "-f", "f" + v, "--source",
                                                                source_names[isrc - 1], "-o", "o" + v, "--layout",
                                                                std::to_string(ilay)});
                            EXPECT_EQ(cli.exit_code, 0) << cli.err;
                            EXPECT_EQ(cli.out, "");
                            EXPECT_EQ(cli.err, "");
                            // The same bytes are expected with labels as without, because the
                            // fixed file holds scores and no names. Separator, labels and line
                            // ends may affect how a table is read but not what is written.
                            EXPECT_EQ(dir.read("o" + v), expected);
                        }
                    }
                }
            }
        }
    }
}

// Row and column count from 0 and are not checked, so callers make sure of the sizes first. The
// result refers into the table and is valid only while the table lives and is not changed.
const std::string& cell_of(const std::vector<std::vector<std::string>>& table, int row, int column)
{
    return table[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The scores computed in-process from the values as the dialogue reads them.
std::vector<double> expected_scores(const Problem& pr, species_scores::Source source)
{
    using namespace species_scores;
    auto w = std::make_unique<WorkStorage>();
    // The sizes are set before the job runs, because the job and the output below take their loop
    // bounds from the storage and not from the problem.
    w->n = pr.n, w->p = pr.p, w->m = pr.m;
    for (int i = 0; i < pr.n; ++i) {
        for (int j = 0; j < pr.p; ++j) {
            // Each cell goes through the list reader as a line of its own, so its text is turned
            // into a double by the reader's rules and not by those of the C++ library. Storage
            // positions count from 1 and the problem's cells from 0, hence the added ones; nmax is
            // the leading dimension, not the number of sites in use.
            CharSource in(cell_of(pr.species, i, j) + "\n");
            EXPECT_FALSE(read_doubles(in, &w->mat1[at(i + 1, j + 1, nmax)], 1, 1));
        }
        for (int k = 0; k < pr.m; ++k) {
            CharSource in(cell_of(pr.fitted, i, k) + "\n");
            EXPECT_FALSE(read_doubles(in, &w->mat2[at(i + 1, k + 1, nmax)], 1, 1));
        }
    }
    // An output that keeps the doubles instead of printing them, so that no rounding of a file
    // format comes between the computation and the comparison.
    struct Keep final : ScoreOutput {
        std::vector<double> scores;
        void write_scores(const WorkStorage& s) override
        {
            // Species by species, with the axes of one species side by side. The scores are stored
            // with pmax as leading dimension and are packed here, so score (i, k) lands at (i - 1)
            // * m + k - 1; the caller uses the same formula.
            for (int i = 1; i <= s.p; ++i)
                for (int k = 1; k <= s.m; ++k)
                    scores.push_back(s.corr[at(i, k, pmax)]);
        }
    } keep;
    run_job(*w, source, nullptr, keep);
    return keep.scores;
}

// Splits at each separator and knows nothing of quotes, so it suits only files whose names need
// none, such as sp1 and RDA1. An empty line gives a row without cells, and an empty last cell is
// dropped.
std::vector<std::vector<std::string>> cells_of(const std::string& text, char sep)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        rows.emplace_back();
        std::string cell;
        std::istringstream cells(line);
        while (std::getline(cells, cell, sep))
            rows.back().push_back(cell);
    }
    return rows;
}

// CSV and TSV hold the names and the shortest texts of the exact doubles.
TEST(CommandLine, LabelledScoresReadBackToTheExactDoubles)
{
    const Problem pr = Problem::random(11, 4, 3, 9);
    for (int isrc = 1; isrc <= 3; ++isrc) {
        // The cast relies on the values of the enumeration being the numbers 1 to 3 that the
        // command line accepts for --source.
        const std::vector<double> expected = expected_scores(pr, static_cast<species_scores::Source>(isrc));
        // No --format is passed: the extension alone has to select commas or tabs.
        for (const char* name : {"out.csv", "out.tsv"}) {
            SCOPED_TRACE(std::string(name) + " source " + std::to_string(isrc));
            ScratchDir dir;
            dir.write("spe.csv", Problem::table(pr.species, pr.p, ',', true, "sp", "\n"));
            dir.write("fit.csv", Problem::table(pr.fitted, pr.m, ',', true, "RDA", "\n"));
            const RunResult cli =
                run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", std::to_string(isrc), "-o", name});
            ASSERT_EQ(cli.exit_code, 0) << cli.err;
            const char sep = std::strstr(name, "csv") ? ',' : '\t';
            const auto rows = cells_of(dir.read(name), sep);
            // A header and four species. This check and the one on the cells of each row are
            // fatal, since the lookups after them do not check bounds.
            ASSERT_EQ(rows.size(), 5u);
            EXPECT_EQ(rows[0], (std::vector<std::string>{"species", "RDA1", "RDA2", "RDA3"}));
            for (int i = 1; i <= pr.p; ++i) {
                ASSERT_EQ(rows[static_cast<std::size_t>(i)].size(), 4u);
                EXPECT_EQ(cell_of(rows, i, 0), "sp" + std::to_string(i));
                for (int k = 1; k <= pr.m; ++k) {
                    double v = 0;
                    const std::string& cell = cell_of(rows, i, k);
                    // Parses without regard to the locale and rounds to the nearest double, so a
                    // shortest text gives back the double it was made from. If the text is no
                    // number, v stays 0 and the comparison below shows it for any score other than
                    // zero.
                    std::from_chars(cell.data(), cell.data() + cell.size(), v);
                    // With three axes, species 2 on axis 3 is at (2 - 1) * 3 + 3 - 1 = 5, the
                    // sixth score kept.
                    const double want = expected[static_cast<std::size_t>((i - 1) * pr.m + k - 1)];
                    // Compared as bytes, which is stricter than ==: a lost last bit fails, and so
                    // does 0 where -0 was computed.
                    EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0) << cell;
                }
            }
        }
    }
}

// Unlabelled tables: species by column number, axes axis1...; scores that
// are not finite numbers as NaN, Inf, -Inf; names quoted where needed.
TEST(CommandLine, NamesOfUnlabelledTablesAndValuesWithoutNumbers)
{
    ScratchDir dir;
    dir.write("spe.txt", "1 0\n2 0\n3 0\n");
    dir.write("fit.txt", "2 5\n4 5\n6 8\n");
    // Standard output has no extension to tell the form by, so --format names it.
    RunResult cli = run_cli(dir, {"-s", "spe.txt", "-f", "fit.txt", "--source", "rda", "-o", "-", "--format", "csv"});
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    // The first score can be checked by hand as a slope: species 1, 2, 3 and axis 2, 4, 6 have
    // covariance 2 and axis variance 4, which gives 0.5. The second axis has 1.5 over 3, and its
    // last digit shows that the text is not rounded for looks. A species of zeros scores 0 on both
    // axes.
    EXPECT_EQ(cli.out, "species,axis1,axis2\n1,0.5,0.5000000000000001\n2,0,0\n");
    dir.write("named.csv", "\"\",\"a,b\",\"say \"\"x\"\"\"\nr1,1,4\nr2,2,5\nr3,3,7\n");
    // The second axis now barely varies: its covariance with the first species is 0.25 and its
    // variance 1/12, so the score is 3 up to rounding.
    dir.write("fit.txt", "2 5\n4 5\n6 5.5\n");
    cli = run_cli(dir, {"-s", "named.csv", "-f", "fit.txt", "--source", "rda", "-o", "-", "--format", "csv"});
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    // The header is 19 characters long, so its line end is at index 19. Searching from 20 finds
    // the end of the second line, and the part compared is exactly the first two lines.
    EXPECT_EQ(cli.out.substr(0, cli.out.find('\n', 20) + 1), "species,axis1,axis2\n\"a,b\",0.5,2.999999999999915\n");
    // The line end in front ties the name to the start of a line. The quotes inside the name must
    // come out doubled again, just as they stood in the input.
    EXPECT_NE(cli.out.find("\n\"say \"\"x\"\"\","), std::string::npos) << cli.out;
}

// Each refusal: one line naming the file and the place, its status, and
// the folder exactly as it was.
TEST(CommandLine, RefusalsLeaveTheFolderAsItWas)
{
    // Three tables that fit together: three sites named alike in the same order. A case changes
    // one thing about them, so that its message can have only one cause; cases that must get past
    // the biplot's need for two columns use the table with two axes.
    const std::string good_species = "\"\",\"a\",\"b\"\n\"s1\",1,2\n\"s2\",2,3\n\"s3\",4,1\n";
    const std::string good_fitted = "\"\",\"RDA1\"\n\"s1\",0.5\n\"s2\",-1\n\"s3\",0.25\n";
    const std::string two_axes = "\"\",\"RDA1\",\"RDA2\"\n\"s1\",0.5,1\n\"s2\",-1,0\n\"s3\",0.25,-2\n";
    const std::string try_help = "Try 'species-scores --help' for more information.\n";
    // Each case gives the arguments that differ from a plain run, the two input tables, and the
    // exact status and text expected. Status 1 goes with files that cannot be opened, read or
    // created or that already exist, status 2 with a command line or table contents that cannot be
    // used.
    const struct {
        std::vector<std::string> args;
        std::string species, fitted;
        int status;
        std::string err;
    } rows[] = {
        {{},
         "a,b\n1,2\n3\n",
         good_fitted,
         2,
         "species-scores: spe.csv:3: 1 cells where the first data line (line 2) has 2\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",NA\n\"s2\",-1\n\"s3\",0\n",
         2,
         "species-scores: fit.csv:2:6: expected a number, found \"NA\"\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",0.5\n\"s2\",-1\n",
         2,
         "species-scores: spe.csv has 3 sites, fit.csv has 2\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",0.5\n\"s3\",-1\n\"s2\",0.25\n",
         2,
         "species-scores: fit.csv:3: site \"s3\" where spe.csv:3 has \"s2\" (site 2): the tables list their sites in "
         "different orders\n"},
        {{}, "a,b\n", good_fitted, 2, "species-scores: spe.csv: no data line\n"},
        {{"-s", "missing.csv"},
         good_species,
         good_fitted,
         1,
         "species-scores: missing.csv: cannot open: No such file or directory\n"},
        {{"-s", "sub"}, good_species, good_fitted, 1, "species-scores: sub: cannot read: Is a directory\n"},
        {{"--source", "pca"},
         good_species,
         good_fitted,
         2,
         "species-scores: --source: expected rda, canoco3 or canoco4 (or 1, 2, 3), found \"pca\"\n"
         "Try 'species-scores --help' for more information.\n"},
        {{"--format", "xls"},
         good_species,
         good_fitted,
         2,
         "species-scores: --format: expected fixed, csv or tsv, found \"xls\"\n"
         "Try 'species-scores --help' for more information.\n"},
        {{"--layout", "3"},
         good_species,
         good_fitted,
         2,
         "species-scores: --layout: expected 1 or 2, found \"3\"\nTry 'species-scores --help' for more information.\n"},
        {{"--bogus"},
         good_species,
         good_fitted,
         2,
         "species-scores: The following argument was not expected: --bogus\n"
         "Try 'species-scores --help' for more information.\n"},
        {{"-o", "existing.txt"},
         good_species,
         good_fitted,
         1,
         "species-scores: existing.txt: exists; use --force to replace it\n"},
        {{"-o", "sub/"}, good_species, good_fitted, 1, "species-scores: sub/: is a folder\n"},
        {{"--plot", "p.svg"},
         good_species,
         good_fitted,
         2,
         "species-scores: --plot: fit.csv has 1 column; a biplot needs two\n"},
        {{"--plot", "p.svg", "--axes", "1,3"},
         good_species,
         two_axes,
         2,
         "species-scores: --axes: fit.csv has 2 columns; there is no column 3\n"},
        {{"--plot", "p.svg", "--axes", "2,2"},
         good_species,
         two_axes,
         2,
         "species-scores: --axes: the two axes must differ, found \"2,2\"\n" + try_help},
        {{"--plot", "p.svg", "--axes", "1"},
         good_species,
         two_axes,
         2,
         "species-scores: --axes: expected two column numbers as A,B, found \"1\"\n" + try_help},
        {{"--plot", "p.svg", "--axes", "0,1"},
         good_species,
         two_axes,
         2,
         "species-scores: --axes: expected two column numbers as A,B, found \"0,1\"\n" + try_help},
        {{"--plot", "p.svg", "--axes", "1,99999999999"},
         good_species,
         two_axes,
         2,
         "species-scores: --axes: expected two column numbers as A,B, found \"1,99999999999\"\n" + try_help},
        {{"--axes", "1,2"}, good_species, two_axes, 2, "species-scores: --axes: only with --plot\n" + try_help},
        {{"--plot", "out.txt"}, good_species, two_axes, 2, "species-scores: --plot and --output name the same file\n"},
        {{"--plot", "existing.txt"},
         good_species,
         two_axes,
         1,
         "species-scores: existing.txt: exists; use --force to replace it\n"},
        {{"--plot", "nowhere/p.svg"},
         good_species,
         two_axes,
         1,
         "species-scores: nowhere/p.svg: cannot create: No such file or directory\n"},
        // A gap or a typo in the first column of a table without site names.
        {{},
         "a,b\n1,2\nNA,3\n4,1\n",
         "RDA1\n0.5\n-1\n0.25\n",
         2,
         "species-scores: spe.csv:3:1: expected a number, found \"NA\" (--site-names species=yes reads the first "
         "column as site names)\n"},
        {{},
         "a,b\n1,2\n2,3\n1O,1\n",
         "RDA1\n0.5\n-1\n0.25\n",
         2,
         "species-scores: spe.csv:4:1: expected a number, found \"1O\" (--site-names species=yes reads the first "
         "column as site names)\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",0.5\n,-1\n\"s3\",0\n",
         2,
         "species-scores: fit.csv:3:1: a site without a name (the first column holds site names; --site-names "
         "fitted=no reads it as numbers)\n"},
        // Cells that hold more than a number, and a cell too many on a later line.
        {{},
         "a,b\n1,2\n3,1 2\n4,1\n",
         "RDA1\n0.5\n-1\n0.25\n",
         2,
         "species-scores: spe.csv:3:3: expected a number, found \"1 2\"\n"},
        {{},
         "a,b\n1,2\n3,1/2\n4,1\n",
         "RDA1\n0.5\n-1\n0.25\n",
         2,
         "species-scores: spe.csv:3:3: expected a number, found \"1/2\"\n"},
        {{},
         "a,b\n1,2\n3,4,\n5,1\n",
         "RDA1\n0.5\n-1\n0.25\n",
         2,
         "species-scores: spe.csv:3: 3 cells where the first data line (line 2) has 2\n"},
        // An existing output is refused before a table is read, and before -v says anything.
        {{"-o", "existing.txt", "-v"},
         "a,b\n1,2\n3\n",
         good_fitted,
         1,
         "species-scores: existing.txt: exists; use --force to replace it\n"},
        // Shapes the scores cannot come from.
        {{}, "\"\"\n\"s1\"\n\"s2\"\n\"s3\"\n", good_fitted, 2, "species-scores: spe.csv has no species column\n"},
        {{},
         good_species,
         "\"\"\n\"s1\"\n\"s2\"\n\"s3\"\n",
         2,
         "species-scores: fit.csv has no fitted site score column\n"},
        {{},
         "\"\",\"a\"\n\"s1\",1\n",
         "\"\",\"RDA1\"\n\"s1\",0.5\n",
         2,
         "species-scores: spe.csv and fit.csv have 1 site; the scores need at least 2\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",0.5\n\"s2\",0.50\n\"s3\",5e-1\n",
         2,
         "species-scores: fit.csv: fitted site score column 1 (\"RDA1\") has the same value at every site; its "
         "scores would be meaningless\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",1e400\n\"s2\",-1\n\"s3\",0\n",
         2,
         "species-scores: fit.csv:2:6: a number out of range, found \"1e400\"\n"},
        {{},
         "\"\",\"a\",\"b\",\"a\"\n\"s1\",1,2,3\n\"s2\",2,3,1\n\"s3\",4,1,2\n",
         good_fitted,
         2,
         "species-scores: spe.csv: the species \"a\" names columns 2 and 4; names must differ\n"},
        {{},
         good_species,
         "\"\",\"RDA1\"\n\"s1\",0.5\n\"s2\",-1\n\"s9\",0.25\n",
         2,
         "species-scores: fit.csv:4: site \"s9\" where spe.csv:4 has \"s3\" (site 3): the tables hold different "
         "sites\n"},
        {{},
         "\"\",\"a\",\"b\"\n\"1\",1,2\n\"2\",2,3\n\"3\",4,1\n",
         "site,RDA1\n1,0.5\n2,-1\n3,0.25\n",
         2,
         "species-scores: fit.csv: its first column (\"site\") holds the site names of the other table; "
         "--site-names fitted=yes reads it as site names\n"},
        {{},
         "plots 10 20\ns1 1 2\ns2 2 3\ns3 4 1\n",
         good_fitted,
         2,
         "species-scores: spe.csv has 4 sites, fit.csv has 3; if the first line of spe.csv is a header: --header "
         "species=yes\n"},
        {{},
         "\"\";\"a\";\"b\"\n\"s1\";1,5;2\n\"s2\";2.5;3\n\"s3\";4;1\n",
         good_fitted,
         2,
         "species-scores: spe.csv:3:6: \"2.5\" has a decimal point, the numbers before it a decimal comma (line 2); "
         "use --decimal to choose\n"},
        // Outputs over inputs or over each other, by any path, even with --force.
        {{"-o", "spe.csv", "--force"},
         good_species,
         good_fitted,
         2,
         "species-scores: --output and --species name the same file\n"},
        {{"-o", "out.csv", "--plot", "./out.csv", "--force"},
         good_species,
         two_axes,
         2,
         "species-scores: --plot and --output name the same file\n"},
        {{"--plot", "sub/../fit.csv", "--force"},
         good_species,
         two_axes,
         2,
         "species-scores: --plot and --fitted name the same file\n"},
        {{"--header", "plots=yes"},
         good_species,
         good_fitted,
         2,
         "species-scores: --header: expected species=, fitted=, env= or covariables= before the value, found "
         "\"plots=yes\"\n" +
             try_help},
        {{"--separator", "pipe"},
         good_species,
         good_fitted,
         2,
         "species-scores: --separator: unexpected value \"pipe\"; see --help\n" + try_help},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        ScratchDir dir;
        dir.write("spe.csv", row.species);
        dir.write("fit.csv", row.fitted);
        dir.write("existing.txt", "keep me\n");
        fs::create_directory(dir.path() / "sub");
        // Taken after the inputs, the existing file and the subfolder are in place, so any
        // difference afterwards comes from the run itself.
        const auto before = listing(dir);
        // The options of a run that would succeed. An option a case names again replaces its value
        // here instead of being passed twice.
        std::map<std::string, std::string> given = {{"-s", "spe.csv"}, {"-f", "fit.csv"}, {"--source", "rda"}, {"-o", "out.txt"}};
        std::vector<std::string> extra;
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            // For {"-o", "existing.txt", "-v"} the first two arguments replace the output name and
            // are skipped as a pair; -v is not among the defaults and goes to the extras.
            if (i + 1 < row.args.size() && given.count(row.args[i])) {
                given[row.args[i]] = row.args[i + 1];
                ++i;
            } else {
                extra.push_back(row.args[i]);
                // A long option outside the defaults takes the next argument along as its value,
                // so "--axes", "1,3" stay together. The loop cannot tell a flag from an option
                // with a value, which is why --force stands last in the cases that use it.
                if (i + 1 < row.args.size() && row.args[i].rfind("--", 0) == 0 && row.args[i] != "--bogus")
                    extra.push_back(row.args[++i]);
            }
        }
        std::vector<std::string> args;
        for (const auto& [option, value] : given)
            args.insert(args.end(), {option, value});
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult cli = run_cli(dir, args);
        EXPECT_EQ(cli.exit_code, row.status);
        EXPECT_EQ(cli.err, row.err);
        EXPECT_EQ(cli.out, "");
        // Catches a partial output, a leftover temporary file and a changed existing.txt alike,
        // since contents are compared as well as names.
        EXPECT_EQ(listing(dir), before);
    }
}

// The scores of a CSV score file without the names: the header line and
// each line's first field dropped.
std::string scores_only(const std::string& csv)
{
    // The cut is at the first comma of the line and the comma is kept: "a,0.5,1" becomes ",0.5,1".
    // A quoted name with a comma inside would be cut in its middle, and a line without a comma
    // makes substr throw, so only plain names belong here.
    std::istringstream lines(csv);
    std::string line, scores;
    std::getline(lines, line);
    while (std::getline(lines, line))
        scores += line.substr(line.find(',')) + "\n";
    return scores;
}

// Exports as users make them give the plain table's scores: semicolons
// with decimal commas, numeric column names over named sites, plot codes
// that look like exponents, per-table settings.
TEST(CommandLine, ExportsGiveThePlainTablesScores)
{
    const std::string fitted = "RDA1,RDA2\n0.5,1\n-1,0\n0.25,-2\n";
    const std::string plain = "a,b\n1.5,2\n2,3.25\n4,1\n";
    // Each species text holds the numbers of the plain table in another dress. The last three rows
    // come with an option that tells how to read the header, the first column or the decimal mark.
    const struct {
        const char* what;
        std::string species;
        std::vector<std::string> extra;
    } rows[] = {
        {"write.csv2", "\"\";\"a\";\"b\"\n\"1-1\";1,5;2\n\"1-2\";2;3,25\n\"2-1\";4;1\n", {}},
        {"numeric names over named sites", ",a,b\nA,1.5,2\nB,2,3.25\nC,4,1\n", {}},
        {"a header the user names", "7,8\n1.5,2\n2,3.25\n4,1\n", {"--header", "species=yes"}},
        {"codes as site names", "a,b\n1,1.5,2\n2,2,3.25\n3,4,1\n", {"--site-names", "species=yes"}},
        {"a tab table with decimal commas", "a\tb\n1,5\t2\n2\t3,25\n4\t1\n", {"--decimal", "species=comma"}},
    };
    ScratchDir dir;
    dir.write("plain.csv", plain);
    dir.write("fit.csv", fitted);
    const RunResult want = run_cli(dir, {"-s", "plain.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--format", "csv"});
    // Fatal, because two failed runs would both give empty scores and so compare equal.
    ASSERT_EQ(want.exit_code, 0) << want.err;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The file is overwritten for each row. The runs write to standard output, so no output
        // file is left to be refused on the next round.
        dir.write("spe.csv", row.species);
        std::vector<std::string> args = {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--format", "csv"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const RunResult got = run_cli(dir, args);
        EXPECT_EQ(got.exit_code, 0) << got.err;
        // Compared as text: the same doubles print the same characters, so a mark or column read
        // differently shows at once. The names are dropped first because the header "7,8" makes
        // them differ.
        EXPECT_EQ(scores_only(got.out), scores_only(want.out)) << got.out;
    }
}

// An existing output that is not a regular file is written to, never
// replaced; --force replaces a link's target, not the link, and keeps its
// permission bits; a new file gets what the umask gives.
TEST(CommandLine, OutputsThatAreNotPlainFiles)
{
    ScratchDir dir;
    dir.write("spe.txt", "1\n2\n3\n");
    dir.write("fit.txt", "2\n4\n6\n");
    const std::vector<std::string> args = {"-s", "spe.txt", "-f", "fit.txt", "--source=rda"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return run_cli(dir, all);
    };
    for (const bool force : {false, true}) {
        // The device exists already, yet is accepted without --force, unlike a regular file. That
        // it is still a character device afterwards shows that no file was moved over it.
        RunResult cli = with(force ? std::vector<std::string>{"-o", "/dev/null", "--force"}
                                   : std::vector<std::string>{"-o", "/dev/null"});
        EXPECT_EQ(cli.exit_code, 0) << cli.err;
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
    dir.write("target.txt", "old\n");
    // Owner read and write only, narrower than a new file gets under a common umask. If the
    // replacement took its mode from the umask, the check of the bits below would show it.
    fs::permissions(dir.path() / "target.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("target.txt", dir.path() / "link.txt");
    RunResult cli = with({"-o", "link.txt"});
    // Without --force the link counts as existing through its target, and the target's old
    // contents must survive.
    EXPECT_EQ(cli.exit_code, 1);
    EXPECT_EQ(dir.read("target.txt"), "old\n");
    cli = with({"-o", "link.txt", "--force"});
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(dir.read("target.txt"), "   0.50000\n");
    EXPECT_EQ(fs::status(dir.path() / "target.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The program inherits the mask from this process. With 027, a file created with mode 0666
    // gets 0640: owner read and write, group read. The old mask is put back right after the run
    // and before any check, so it cannot leak into later tests.
    const mode_t mask = ::umask(027);
    cli = with({"-o", "new.txt"});
    ::umask(mask);
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(fs::status(dir.path() / "new.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A FIFO gets the scores through itself, and stays a FIFO.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    std::string through;
    // The reader needs a thread of its own because opening a FIFO blocks until the other end is
    // opened too: read first on this thread, and the program would not get started. Reading stops
    // when the program closes its end.
    std::thread reader([&] {
        std::FILE* f = std::fopen((dir.path() / "pipe").c_str(), "rb");
        char block[256];
        std::size_t got;
        while (f != nullptr && (got = std::fread(block, 1, sizeof block, f)) > 0)
            through.append(block, got);
        if (f != nullptr)
            std::fclose(f);
    });
    cli = with({"-o", "pipe", "--force"});
    // Joined before the text is looked at, since the thread appends to it until then. The join
    // returns only once a writer has opened and closed the pipe.
    reader.join();
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(through, "   0.50000\n");
    EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe"));
}

TEST(CommandLine, MissingRequiredOption)
{
    ScratchDir dir;
    // The files a and b do not exist, so the message also shows that a missing option is reported
    // before any table is opened.
    const RunResult cli = run_cli(dir, {"-s", "a", "-f", "b", "-o", "c"});
    EXPECT_EQ(cli.exit_code, 2);
    EXPECT_EQ(cli.err, "species-scores: --source is required\nTry 'species-scores --help' for more information.\n");
    EXPECT_TRUE(listing(dir).empty());
}

// --force replaces an existing file by a complete new one; without it the
// file is never touched.
TEST(CommandLine, ForceReplacesTheOutputWhole)
{
    ScratchDir dir;
    dir.write("spe.txt", "1\n2\n3\n");
    dir.write("fit.txt", "2\n4\n6\n");
    dir.write("out.txt", "old\n");
    const std::vector<std::string> args = {"-s", "spe.txt", "-f", "fit.txt", "--source=rda", "--output=out.txt"};
    RunResult cli = run_cli(dir, args);
    EXPECT_EQ(cli.exit_code, 1);
    EXPECT_EQ(dir.read("out.txt"), "old\n");
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    cli = run_cli(dir, forced);
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(dir.read("out.txt"), "   0.50000\n");
    // The two tables and the output.
    EXPECT_EQ(listing(dir).size(), 3u); // no temporary file left
}

// Standard output is the output "-" even beside a file of that name; a
// write to it that fails, or a reader that goes away, ends the run with
// status 1 and a line, never silently or by the broken pipe's signal.
TEST(CommandLine, StandardOutputThatFails)
{
    ScratchDir dir;
    // Four sites and 4000 species make a long output from a small input. Length matters for the
    // reader that leaves early: a few lines could sit in the pipe's buffer and count as written
    // before the reader is gone.
    std::string spe, fit;
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 4000; ++j)
            spe += std::to_string((i * j) % 7 + j % 3) + " ";
        spe += "\n";
        fit += std::to_string(i * i % 5) + "\n";
    }
    dir.write("spe.txt", spe);
    dir.write("fit.txt", fit);
    dir.write("-", "not an output\n");
    // Bash sets $0 to the argument after the script, which is the program's path. It is thus
    // quoted by the shell and need not be pasted into the script text.
    const std::string run = "\"$0\" -s spe.txt -f fit.txt --source rda -o - --format csv";
    RunOptions options;
    options.directory = dir.str();
    // PIPESTATUS[0] is the status of the program itself, where $? would be that of wc or head; it
    // is a Bash feature, hence /bin/bash below. Writes to /dev/full fail with "No space left on
    // device", and 4001 lines are the header and 4000 species.
    const struct {
        std::string shell;
        std::string out, err;
    } rows[] = {
        {run + " | wc -l; echo \"status ${PIPESTATUS[0]}\"", "4001\nstatus 0\n", ""},
        {run + " > /dev/full; echo \"status $?\"", "status 1\n",
         "species-scores: standard output: write failed: No space left on device\n"},
        {run + " | head -c 1 > /dev/null; echo \"status ${PIPESTATUS[0]}\"", "status 1\n",
         "species-scores: standard output: write failed: Broken pipe\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shell);
        const RunResult result = run_program({"/bin/bash", "-c", row.shell, SPECIES_SCORES_PROGRAM}, options);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        // The file named "-" still holds its text, so the name was not taken for a path.
        EXPECT_EQ(dir.read("-"), "not an output\n");
    }
}

// A table through a pipe is copied before it is read, and reads on any
// number of threads as on one.
TEST(CommandLine, PipedTableOnThreadsAsOnOne)
{
    ScratchDir dir;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> count(0, 40);
    std::string spe = "site";
    for (int j = 1; j <= 120; ++j)
        spe += ",sp" + std::to_string(j);
    spe += "\n";
    std::string fit = "site,RDA1,RDA2\n";
    // Every species cell takes at least four characters with its comma, as in ",0.0", so 2.4
    // million cells come to 9.6 million characters or more.
    for (int i = 1; i <= 20000; ++i) {
        spe.append("s").append(std::to_string(i));
        for (int j = 1; j <= 120; ++j)
            spe.append(",").append(std::to_string(count(rng))).append(".").append(std::to_string(count(rng)));
        spe += "\n";
        fit.append("s").append(std::to_string(i)).append(",").append(std::to_string(count(rng) - 20));
        fit.append(".5,").append(std::to_string(i % 13)).append("\n");
    }
    // Guards the test's own premise: if someone shrinks the table, this fails before the
    // comparison of threads quietly becomes one of a small table.
    ASSERT_GT(spe.size(), 7u << 20);
    dir.write("spe.csv", spe);
    dir.write("fit.csv", fit);
    // The reference: the same table from a named file on one thread.
    const RunResult one =
        run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--format", "csv", "-j", "1"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    RunOptions options;
    options.directory = dir.str();
    // A real pipe from cat, which cannot be sized or read at an offset as a file can. The fitted
    // table still comes from its file.
    const RunResult piped =
        run_program({"/bin/bash", "-c", "cat spe.csv | \"$0\" -s - -f fit.csv --source rda -o - --format csv -j 4",
                     SPECIES_SCORES_PROGRAM},
                    options);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, one.out);
}

// The biplot names the sites from whichever table names them.
TEST(CommandLine, SiteLabelsFromEitherTable)
{
    const std::string named = "\"\",\"a\",\"b\"\n\"north\",1,2\n\"south\",2,3\n\"east\",4,1\n";
    const std::string bare = "a,b\n1,2\n2,3\n4,1\n";
    const std::string named_fit = "\"\",\"RDA1\",\"RDA2\"\n\"north\",0.5,1\n\"south\",-1,0\n\"east\",0.25,-2\n";
    const std::string bare_fit = "RDA1,RDA2\n0.5,1\n-1,0\n0.25,-2\n";
    // One row for names in each table alone and one for names in neither. The last row keeps the
    // check honest, since the names must then be absent.
    const struct {
        std::string species, fitted;
        bool labelled;
    } rows[] = {{named, bare_fit, true}, {bare, named_fit, true}, {bare, bare_fit, false}};
    for (const auto& row : rows) {
        ScratchDir dir;
        dir.write("spe.csv", row.species);
        dir.write("fit.csv", row.fitted);
        const RunResult cli =
            run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "out.csv", "--plot", "p.svg"});
        ASSERT_EQ(cli.exit_code, 0) << cli.err;
        const std::string svg = dir.read("p.svg");
        // The closing tag and the > in front make the match the whole text of an element, so a
        // name inside a longer label or an attribute does not count.
        for (const char* site : {">north</text>", ">south</text>", ">east</text>"})
            EXPECT_EQ(svg.find(site) != std::string::npos, row.labelled) << site;
    }
}

// A table from standard input, scores to standard output, the console
// diagnostics with --verbose exactly as the dialogue shows them.
TEST(CommandLine, StandardStreamsAndVerbose)
{
    ScratchDir dir;
    dir.write("fit.txt", "2\n4\n6\n");
    const RunResult cli =
        run_cli(dir, {"--species", "-", "--fitted", "fit.txt", "--source", "canoco3", "-o", "-", "-v"}, "1\n2\n3\n");
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    // Standard output holds only the scores; what -v shows goes to standard error.
    EXPECT_EQ(cli.out, "   1.06066\n");
    // The tables are described in the order species, fitted, and the statistics follow. They can
    // be checked by hand: 1, 2, 3 have squared deviations summing to 2, over n - 1 = 2 that is 1;
    // the second table is twice the first, so its deviation is 2 and the correlation 1.
    EXPECT_EQ(cli.err, "standard input: separator blank, decimal point, header no, site names no, 3 sites, 1 columns\n"
                       "fit.txt: separator blank, decimal point, header no, site names no, 3 sites, 1 columns\n"
                       "\n Standard deviations of species variables\n\n   1.00000\n"
                       "\n Standard deviations of the site score variables\n\n   2.00000\n"
                       "\n Correlation matrix\n\n   1.00000\n");
    // Only fit.txt is there: reading the species from standard input left no copy in the folder.
    EXPECT_EQ(listing(dir).size(), 1u);
}

TEST(CommandLine, HelpAndVersion)
{
    ScratchDir dir;
    RunResult cli = run_cli(dir, {"--help"});
    EXPECT_EQ(cli.exit_code, 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ(cli.out.rfind("Usage: species-scores -s SPECIES -f FITTED --source SOURCE -o OUTPUT", 0), 0u);
    EXPECT_NE(cli.out.find("--force"), std::string::npos);
    cli = run_cli(dir, {"-V"});
    EXPECT_EQ(cli.exit_code, 0);
    // The version is a macro joined to the literals around it, so the expected text follows the
    // build.
    EXPECT_EQ(cli.out, "species-scores " SPECIES_SCORES_VERSION_TEXT "\n");
}

// Two runs racing for one new output name: one wins, the other fails
// cleanly, and the file is one run's whole output.
TEST(CommandLine, RacingRunsForOneName)
{
    ScratchDir dir;
    std::string spe, fit;
    for (int i = 1; i <= 300; ++i) {
        for (int j = 1; j <= 200; ++j)
            spe += std::to_string((i * j) % 11) + (j < 200 ? "," : "\n");
        fit += std::to_string(i % 7) + "\n";
    }
    dir.write("spe.csv", spe);
    dir.write("fit.txt", fit);
    for (int round = 0; round < 5; ++round) {
        // Each round needs the name free again. In the first round there is nothing to remove,
        // which is not an error.
        fs::remove(dir.path() / "out.txt");
        std::vector<std::string> argv = {SPECIES_SCORES_PROGRAM, "-s", "spe.csv", "-f", "fit.txt", "--source", "rda", "-o", "out.txt"};
        RunOptions options;
        options.directory = dir.str();
        // Both processes are started before either is waited for, so that they overlap. Waiting
        // for the first before starting the second would test a plain existing output instead.
        LiveProcess a(argv, options), b(argv, options);
        a.close_input();
        b.close_input();
        const RunResult ra = a.wait(), rb = b.wait();
        // Exactly one success: two would mean that one run silently replaced the other's file,
        // none that both gave way.
        EXPECT_EQ((ra.exit_code == 0) + (rb.exit_code == 0), 1) << ra.err << rb.err;
        // One fitted column gives 200 species lines, each a field of ten characters and a line
        // end, so 2200 bytes. Outputs mixed, doubled or cut short would have another size.
        EXPECT_EQ(dir.read("out.txt").size(), 200u * 11u);
        // The two tables and one output; the losing run has cleared away whatever it wrote.
        EXPECT_EQ(listing(dir).size(), 3u);
    }
}

} // namespace

namespace {

// A bare table of r x c small counts.
std::string counts(int rows, int cols)
{
    // From one row to the next a column moves by 7 modulo 11, so no column is constant as long as
    // there are two rows. That matters when the table serves as fitted scores, where a constant
    // column is refused. Row 1, column 2 holds 13 % 11 = 2.
    std::string text;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            text.append(c > 0 ? "," : "").append(std::to_string((r * 7 + c * 3) % 11));
        text += '\n';
    }
    return text;
}

// The command line sizes its storage by the tables: no capacity of the
// build limits it.
TEST(CommandLine, TablesBeyondTheDialoguesCapacities)
{
    // Each shape goes past one capacity and keeps the other two sizes small, so a failure points
    // to the dimension that is still limited and the tables stay cheap to build.
    const struct {
        int n, p, m;
    } sizes[] = {{species_scores::nmax + 100, 3, 2}, {4, species_scores::pmax + 200, 2}, {5, 2, species_scores::mmax + 50}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.n) + " x " + std::to_string(s.p) + " x " + std::to_string(s.m));
        ScratchDir dir;
        dir.write("spe.csv", counts(s.n, s.p));
        // The fitted table is built in place. Its columns differ between sites, as 0 at site 0 and
        // 1.5 at site 1 in the first column, so none is refused as constant; negative values and
        // fractions occur too.
        dir.write("fit.csv", [&] {
            std::string text;
            for (int r = 0; r < s.n; ++r) {
                for (int c = 0; c < s.m; ++c)
                    text.append(c > 0 ? "," : "").append(std::to_string(r * 0.5 - c * 0.25 + (r % 3)));
                text += '\n';
            }
            return text;
        }());
        const RunResult cli = run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "out.csv"});
        EXPECT_EQ(cli.exit_code, 0) << cli.err;
        EXPECT_EQ(cli.err, "");
        const std::string out = dir.read("out.csv");
        // One line for each species and the header, so nothing past a capacity was dropped.
        EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), s.p + 1);
    }
}

// Storage that does not fit is refused before any work, naming the sizes
// and the bytes, and nothing is written. (Two sites of 6000 species and
// 6000 columns: small tables, a correlation matrix of 288 MB.)
TEST(CommandLine, NotEnoughMemory)
{
#if defined(SPECIES_SCORES_SANITIZED)
    // The skip returns from the test at once, so the run below does not take place in such a
    // build.
    GTEST_SKIP() << "an address space limit leaves no room for the sanitizers' shadow memory";
#endif
    ScratchDir dir;
    dir.write("spe.csv", counts(2, 6000));
    dir.write("fit.csv", counts(2, 6000));
    RunOptions options;
    // 160 << 20 is 167,772,160 bytes: room enough for the program and two tables of 12,000 cells,
    // but well below the matrix of 6000 x 6000 doubles, which alone takes 288,000,000.
    options.address_space_limit = 160LL << 20;
    const auto before = listing(dir);
    const RunResult cli =
        run_cli(dir, {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "out.csv", "-j", "1"}, options);
    EXPECT_EQ(cli.exit_code, 1);
    // The byte count is exact, so a change to what the computation stores changes this text as
    // well.
    EXPECT_EQ(cli.err, "species-scores: not enough memory for 2 sites, 6000 species and 6000 fitted site score "
                       "columns (288480000 bytes)\n");
    EXPECT_EQ(listing(dir), before);
}

} // namespace
