// Whole runs: the worked example for each source and both layouts, and a
// score file that cannot be stored.
#include <gtest/gtest.h>

#include <string>

#include "support/program.h"

namespace {

using namespace test_support;
namespace L = test_support::lines;

// Three sites; species 1, 2, 3 and a species zero everywhere; fitted site
// scores 2, 4, 6 in nine columns (so layout 2 takes two lines a record).
const std::string species = "1 0\n2 0\n3 0\n";
const std::string fitted = "2 2 2 2 2 2 2 2 2\n4 4 4 4 4 4 4 4 4\n6 6 6 6 6 6 6 6 6\n";

std::string record(const std::string& field, int ilay)
{
    std::string line;
    for (int k = 1; k <= 9; ++k) {
        line += field;
        if (ilay == 2 && k == 8)
            line += "\n";
    }
    return line + "\n";
}

TEST(Run, WorkedExampleForEachSourceAndLayout)
{
    // 0.5, 3/(2 sqrt 2) and sqrt(6)/(2 sqrt 2) for the first species; the zero species scores 0.
    const char* first[] = {"   0.50000", "   1.06066", "   0.86603"};
    for (int isrc = 1; isrc <= 3; ++isrc) {
        for (int ilay = 1; ilay <= 2; ++ilay) {
            SCOPED_TRACE("source " + std::to_string(isrc) + ", layout " + std::to_string(ilay));
            ScratchDir dir;
            dir.write("spe.txt", species);
            dir.write("fit.txt", fitted);
            const RunResult run = run_species_scores(
                dir, "spe.txt\n3 2\nfit.txt\n3 9\n" + std::to_string(isrc) + "\nout.txt\n" + std::to_string(ilay) + "\n");
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(dir.read("out.txt"), record(first[isrc - 1], ilay) + record("   0.00000", ilay));
            // The console shows the correlations, not the scores.
            const std::string diagnostics = "\n Standard deviations of species variables\n\n   1.00000   0.00000\n"
                                            "\n Standard deviations of the site score variables\n\n" +
                                            record("   2.00000", 1) + "\n Correlation matrix\n\n" +
                                            record("   1.00000", 1) + record("   0.00000", 1);
            const std::string dialogue = L::species_file + L::species_size + L::fitted_file + L::fitted_size +
                                         L::source_menu + L::output_file + L::layout_menu;
            EXPECT_EQ(run.out, dialogue + diagnostics);
        }
    }
}

// A score file that cannot be stored whole (here over a file size limit)
// ends the run with the fatal report, never with status 0: found when a
// write fails, or when the file is closed and its last buffer stored.
TEST(Run, ScoreFileThatCannotBeStoredIsAFatalError)
{
    const struct {
        int species;
        const char* context;
    } rows[] = {{200, "close"}, {500, "write"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.species);
        ScratchDir dir;
        std::string spe, fit;
        for (int i = 1; i <= 10; ++i) {
            for (int j = 1; j <= row.species; ++j)
                spe += std::to_string((i * j) % 7 + j) + " ";
            spe += "\n";
            fit += std::to_string(i) + "\n";
        }
        dir.write("spe.txt", spe);
        dir.write("fit.txt", fit);
        RunOptions options = RunOptions::with_input("spe.txt\n10 " + std::to_string(row.species) +
                                                    "\nfit.txt\n10 1\n1\nout.txt\n2\n");
        options.directory = dir.str();
        options.file_size_limit = 1000; // the file needs 11 bytes a species
        const RunResult run = run_program({SPECIES_SCORES_PROGRAM}, options);
        EXPECT_TRUE(run.aborted()) << "status " << run.exit_code;
        EXPECT_EQ(run.err, std::string(row.context) + ": File too large\napparent state: unit 9 named out.txt\n"
                           "last format: (8f10.5)\nlately writing sequential formatted external IO\n");
        EXPECT_TRUE(dir.exists("out.txt"));
    }
}

} // namespace
