// The four signal handlers, as a user meets them at a prompt.
#include <gtest/gtest.h>

#include <csignal>

#include "support/process.h"
#include "support/scratch_dir.h"

namespace {

using namespace test_support;

// Runs the program in the scratch directory, so the plain file names typed at its prompts are
// found and created there.
RunOptions in(const ScratchDir& dir, bool ignore_interrupt = false)
{
    RunOptions options;
    options.directory = dir.str();
    options.ignore_interrupt = ignore_interrupt;
    return options;
}

TEST(Signals, InterruptAndTerminationAtAPromptEndWithStatusOne)
{
    const struct {
        int signal;
        const char* line;
    } rows[] = {{SIGINT, "Interrupt\n"}, {SIGTERM, "Killed\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        ScratchDir dir;
        LiveProcess program({SPECIES_SCORES_PROGRAM}, in(dir));
        // Fixes the moment of the signal: the program has started, printed its first prompt and is
        // blocked reading the answer.
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        program.send(row.signal);
        const RunResult run = program.wait();
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, row.line);
        // The exact match also shows that nothing more was printed to standard output after the
        // signal.
        EXPECT_EQ(run.out, " Name of species data file?\n");
    }
}

TEST(Signals, AnInterruptIgnoredAtStartStaysIgnored)
{
    ScratchDir dir;
    LiveProcess program({SPECIES_SCORES_PROGRAM}, in(dir, true));
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    program.send(SIGINT);
    // Waiting for input a second time shows that the program outlived the interrupt.
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    const RunResult run = program.wait(); // standard input ends: the run ends through the fatal report
    EXPECT_TRUE(run.aborted());
    EXPECT_EQ(run.err.substr(0, 21), "list in: end of file\n");
}

TEST(Signals, TheOutputFileAlreadyCreatedStays)
{
    ScratchDir dir;
    dir.write("spe.txt", "1\n2\n3\n");
    dir.write("fit.txt", "2\n4\n7\n");
    LiveProcess program({SPECIES_SCORES_PROGRAM}, in(dir));
    // These answers carry the run past the creation of out.txt to a further read, so the signal
    // arrives while the file exists but the run is unfinished.
    program.write("spe.txt\n3 1\nfit.txt\n3 1\n1\nout.txt\n");
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    ASSERT_TRUE(dir.exists("out.txt"));
    program.send(SIGTERM);
    const RunResult run = program.wait();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Killed\n");
    EXPECT_TRUE(dir.exists("out.txt"));
}

} // namespace
