// Outputs are placed whole or not at all: the staged file goes when its
// move fails, and a failure after a first output was placed takes that
// output back, putting back the file it replaced with --force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/output_file.h"
#include "cli/run_outputs.h"
#include "support/scratch_dir.h"

namespace {

using namespace species_scores;
using namespace test_support;
namespace fs = std::filesystem;

std::size_t entries(const ScratchDir& dir)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++count;
    return count;
}

TEST(OutputFile, StagedFileGoesWhenTheMoveFails)
{
    ScratchDir dir;
    const std::string target = (dir.path() / "out.csv").string();
    OutputFile out;
    ASSERT_FALSE(out.open(target, false));
    out.write("new\n");
    ASSERT_FALSE(out.finish());
    EXPECT_EQ(entries(dir), 1u); // the staged file
    // Another run's file appears between the check and the move.
    dir.write("out.csv", "theirs\n");
    const auto refused = out.place();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), target + ": exists; use --force to replace it");
    EXPECT_EQ(refused->status, ExitStatus::run_failed);
    EXPECT_EQ(dir.read("out.csv"), "theirs\n");
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutputFile, ALaterFailureTakesBackWhatWasPlaced)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        ScratchDir dir;
        if (force)
            dir.write("out.csv", "old\n");
        OutputFile out, plot;
        ASSERT_FALSE(out.open((dir.path() / "out.csv").string(), force));
        ASSERT_FALSE(plot.open((dir.path() / "p.svg").string(), force));
        out.write("new\n");
        plot.write("<svg/>\n");
        ASSERT_FALSE(out.finish());
        ASSERT_FALSE(plot.finish());
        // The plot's name becomes a folder before its move.
        fs::create_directory(dir.path() / "p.svg");
        ASSERT_FALSE(out.place());
        ASSERT_TRUE(plot.place());
        out.withdraw();
        // A new output is removed; a replaced one gets its old content
        // back.
        EXPECT_EQ(dir.exists("out.csv"), force);
        if (force) {
            EXPECT_EQ(dir.read("out.csv"), "old\n");
        }
        EXPECT_EQ(entries(dir), force ? 2u : 1u); // no staged or kept file left
    }
}

// A write that fails is reported by finish, with nothing placed.
TEST(OutputFile, AFailedWriteIsReported)
{
    RunOutputs outputs;
    std::optional<Problem> opened;
    OutputFile* out = outputs.open("/dev/full", true, opened);
    ASSERT_NE(out, nullptr);
    out->write(std::string(200000, 'x'));
    const auto refused = outputs.commit();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "/dev/full: write failed: No space left on device");
}

} // namespace
