// Connecting and closing named files.
#include <gtest/gtest.h>

#include <filesystem>

#include "io/list_read.h"
#include "io/unit_table.h"
#include "support/scratch_dir.h"

namespace {

using namespace species_scores;
using test_support::ScratchDir;

NameField field(const std::string& text) { return NameField(text); }

// Reads one integer from the unit by list read. The value starts at -1, which no test file holds,
// so a read that stores nothing cannot pass for a count. Each call moves the connection on, so a
// second call tells whether the position was kept or reset.
std::int32_t read_count(UnitTable& units, int unit)
{
    std::int32_t value = -1;
    const ReadItem items[] = {&value};
    EXPECT_FALSE(read_statement(units.input(unit), items));
    return value;
}

TEST(UnitTable, ConnectFailuresSayWhy)
{
    ScratchDir dir;
    dir.write("exists.txt", "keep me\n");
    UnitTable units;
    const std::string base = dir.str() + "/";
    const struct {
        const char* what;
        std::string name;
        FileStatus status;
        IoError error;
    } rows[] = {
        {"old file missing", base + "missing.txt", FileStatus::old_file, {"open", IoMessage::system, ENOENT}},
        {"new file exists", base + "exists.txt", FileStatus::new_file, {"open", IoMessage::new_file_exists, 0}},
        {"new file in a missing folder", base + "no/out.txt", FileStatus::new_file, {"open", IoMessage::system, ENOENT}},
        {"directory as a new file", dir.str(), FileStatus::new_file, {"open", IoMessage::new_file_exists, 0}},
        {"blank name", "", FileStatus::old_file, {"open", IoMessage::null_file_name, 0}},
    };
    // Every row uses the same table and unit 7, so a failed connect must leave the unit free for
    // the next row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto error = units.connect(7, field(row.name), row.status);
        // This has to be an ASSERT, because the next check dereferences the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, row.error);
        EXPECT_FALSE(units.connected(7));
    }
    // The refused new_file connect must not have truncated the existing file.
    EXPECT_EQ(dir.read("exists.txt"), "keep me\n");
}

TEST(UnitTable, NewFileIsCreatedEmptyAndStaysAfterClose)
{
    ScratchDir dir;
    UnitTable units;
    // connect returns an error or nothing, so a false result means success.
    ASSERT_FALSE(units.connect(9, field(dir.str() + "/out.txt"), FileStatus::new_file));
    EXPECT_TRUE(units.named(9));
    EXPECT_EQ(units.name(9), dir.str() + "/out.txt");
    EXPECT_FALSE(units.close(9));
    EXPECT_FALSE(units.connected(9));
    EXPECT_TRUE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "");
}

// A name shorter than the field reconnects from the beginning; a name that
// fills all 79 characters and equals the connected one keeps the position.
TEST(UnitTable, ReconnectingTheSameName)
{
    ScratchDir dir;
    // Names relative to the scratch folder, so that a long temporary folder
    // cannot leave less than the field's 79 characters.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string short_name = "t.txt";
    const std::string long_name(79, 'L');
    for (const std::string& name : {short_name, long_name}) {
        SCOPED_TRACE(name.size());
        std::FILE* f = std::fopen(name.c_str(), "w");
        std::fputs("1\n2\n3\n", f);
        // Closing flushes the three lines to disk before the table opens the file by name.
        std::fclose(f);
        UnitTable units;
        ASSERT_FALSE(units.connect(7, field(name), FileStatus::old_file));
        EXPECT_EQ(read_count(units, 7), 1);
        // Connects again without a close in between. With t.txt the next read starts over and
        // gives 1; with the 79 characters it goes on to the second line and gives 2.
        ASSERT_FALSE(units.connect(7, field(name), FileStatus::old_file));
        EXPECT_EQ(read_count(units, 7), name.size() == 79 ? 2 : 1);
    }
    std::filesystem::current_path(previous);
}

TEST(UnitTable, ConsoleUnitsAreUnnamedAndStayOpen)
{
    UnitTable units;
    units.connect_console(stderr, stdin, stdout);
    EXPECT_TRUE(units.connected(5));
    EXPECT_FALSE(units.named(5));
    // Closing only disconnects the unit: stdout belongs to the whole process, and the test runner
    // still prints to it afterwards.
    EXPECT_FALSE(units.close(6));
    EXPECT_FALSE(units.connected(6));
    EXPECT_NE(std::fputs("", stdout), EOF);
}

} // namespace
