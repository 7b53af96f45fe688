// The run against hostile surroundings: closed standard descriptors,
// tables that are pipes, a broken console pipe, an existing folder as the
// output name, and interrupts at any moment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "support/program.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string species = "1 5\n2 3\n3 8\n4 1\n";
const std::string fitted = "2\n4\n7\n8\n";
const std::string answers = "spe.txt\n4 2\nfit.txt\n4 1\n1\nout.txt\n1\n";

// The program started by bash after a redirection of its own.
RunResult run_after(const ScratchDir& dir, const std::string& redirection, const std::string& input)
{
    RunOptions options = RunOptions::with_input(input);
    options.directory = dir.str();
    return run_program({"/bin/bash", "-c", redirection + "; exec \"$0\"", SPECIES_SCORES_PROGRAM}, options);
}

// Each standard descriptor closed in turn: no table takes its place, so
// both tables stay as they were.
TEST(Surroundings, ClosedStandardDescriptorsChangeNoTable)
{
    const struct {
        const char* redirection;
        const char* answers_extra; // makes the run fail where a report is wanted
        bool aborted;
    } rows[] = {
        {"exec 0<&-", "", true},          // no answers: end of file on unit 5
        {"exec 1>&-", "", false},         // the whole transcript has nowhere to go
        {"exec 2>&-", "exists", true},    // the fatal report has nowhere to go
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.redirection);
        ScratchDir dir;
        dir.write("spe.txt", species);
        dir.write("fit.txt", fitted);
        if (*row.answers_extra)
            dir.write("out.txt", "old\n");
        const RunResult run = run_after(dir, row.redirection, answers);
        EXPECT_EQ(run.aborted(), row.aborted) << run.exit_code;
        EXPECT_EQ(dir.read("spe.txt"), species);
        EXPECT_EQ(dir.read("fit.txt"), fitted);
        if (!row.aborted) {
            EXPECT_EQ(dir.read("out.txt"), "   0.46154\n  -0.14286\n");
        }
    }
}

// Both tables read through FIFOs: a complete pair gives the scores, a
// table a row short ends with "end of file" as a regular file would.
TEST(Surroundings, TablesThroughPipes)
{
    for (const bool short_table : {false, true}) {
        SCOPED_TRACE(short_table);
        ScratchDir dir;
        ASSERT_EQ(::mkfifo((dir.path() / "spe.fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((dir.path() / "fit.fifo").c_str(), 0600), 0);
        const std::string fitted_text = short_table ? "2\n4\n7\n" : fitted;
        auto feed = [&](const char* name, const std::string& text) {
            std::ofstream out(dir.path() / name, std::ios::binary);
            out << text;
        };
        std::thread a(feed, "spe.fifo", species), b(feed, "fit.fifo", fitted_text);
        const RunResult run = run_species_scores(dir, "spe.fifo\n4 2\nfit.fifo\n4 1\n1\nout.txt\n1\n");
        a.join();
        b.join();
        if (short_table) {
            EXPECT_TRUE(run.aborted());
            EXPECT_EQ(run.err, "list in: end of file\napparent state: unit 8 named fit.fifo\n" + read_report_tail);
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(dir.read("out.txt"), "   0.46154\n  -0.14286\n");
        }
    }
}

// A console pipe closed early: the console lines fail quietly and the
// score file is written whole.
TEST(Surroundings, BrokenConsolePipeKeepsTheScoreFile)
{
    ScratchDir dir;
    std::string spe, fit;
    for (int i = 1; i <= 10; ++i) {
        for (int j = 1; j <= 300; ++j)
            spe += std::to_string((i * j) % 7 + j % 3) + " ";
        spe += "\n";
        fit += std::to_string(i * i % 5) + "\n";
    }
    dir.write("spe.txt", spe);
    dir.write("fit.txt", fit);
    dir.write("answers.txt", "spe.txt\n10 300\nfit.txt\n10 1\n1\nout.txt\n1\n");
    RunOptions options;
    options.directory = dir.str();
    const RunResult run = run_program(
        {"/bin/bash", "-c", "\"$0\" < answers.txt | head -c 1 > /dev/null; echo \"status ${PIPESTATUS[0]}\"",
         SPECIES_SCORES_PROGRAM},
        options);
    EXPECT_EQ(run.out, "status 0\n");
    EXPECT_EQ(dir.read("out.txt").size(), 300u * 11u);
}

TEST(Surroundings, AnExistingFolderWithATrailingSlashExists)
{
    ScratchDir dir;
    dir.write("spe.txt", species);
    dir.write("fit.txt", fitted);
    fs::create_directory(dir.path() / "sub");
    const RunResult run = run_species_scores(dir, "spe.txt\n4 2\nfit.txt\n4 1\n1\n'sub/'\n");
    EXPECT_TRUE(run.aborted());
    EXPECT_EQ(run.err, "open: 'new' file exists\napparent state: unit 9 named sub/\n" + read_report_tail);
}

std::string full_capacity_table(int columns, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text;
    for (int i = 0; i < 500; ++i) {
        for (int j = 0; j < columns; ++j)
            text += std::to_string(rng() % 50) + (j + 1 < columns ? " " : "\n");
    }
    return text;
}

// Interrupts at random moments of full-capacity runs: each run ends with
// status 1 (or 0 when it had finished), and both tables are unchanged.
TEST(Surroundings, InterruptsAtRandomMoments)
{
    ScratchDir dir;
    const std::string spe = full_capacity_table(500, 1);
    const std::string fit = full_capacity_table(100, 2);
    dir.write("spe.txt", spe);
    dir.write("fit.txt", fit);
    std::mt19937 rng(3);
    int interrupted = 0;
    for (int run = 0; run < 200; ++run) {
        fs::remove(dir.path() / "out.txt");
        RunOptions options;
        options.directory = dir.str();
        LiveProcess p({SPECIES_SCORES_PROGRAM}, options);
        // At the last question the handlers are surely in place.
        p.write("spe.txt\n500 500\nfit.txt\n500 100\n1\nout.txt\n");
        ASSERT_TRUE(p.wait_until_waiting_for_input());
        p.write("1\n");
        p.close_input();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        p.send(SIGINT);
        const RunResult r = p.wait();
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "status " << r.exit_code << " signal " << r.signal << r.err;
        EXPECT_TRUE(r.err.empty() || r.err == "Interrupt\n") << r.err;
        interrupted += r.exit_code == 1;
    }
    EXPECT_GT(interrupted, 0);
    EXPECT_EQ(dir.read("spe.txt"), spe);
    EXPECT_EQ(dir.read("fit.txt"), fit);
}

// The command line interrupted at random moments leaves no temporary file
// and no output unless it finished.
TEST(Surroundings, CommandLineInterruptsLeaveNothing)
{
    ScratchDir dir;
    const std::string spe = full_capacity_table(500, 4);
    const std::size_t last_line = spe.rfind('\n', spe.size() - 2) + 1;
    dir.write("fit.txt", full_capacity_table(100, 5));
    std::mt19937 rng(6);
    for (int run = 0; run < 50; ++run) {
        fs::remove(dir.path() / "out.csv");
        RunOptions options;
        options.directory = dir.str();
        LiveProcess p({SPECIES_SCORES_PROGRAM, "-s", "-", "-f", "fit.txt", "--source", "rda", "-o", "out.csv"},
                      options);
        // The species table through standard input: all but its last line
        // first, so that the handlers are surely in place.
        p.write(spe.substr(0, last_line));
        ASSERT_TRUE(p.wait_until_waiting_for_input());
        p.write(spe.substr(last_line));
        p.close_input();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
        p.send(SIGINT);
        const RunResult r = p.wait();
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.signal;
        std::string left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename() != "fit.txt")
                left += entry.path().filename().string() + " ";
        EXPECT_EQ(left, r.exit_code == 0 ? "out.csv " : "");
    }
}

} // namespace
