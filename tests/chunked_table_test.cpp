// Tables read in chunks over several threads: the same table, bit for
// bit, and the same first failure as one thread reading it line by line,
// for chunks that end anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <string>
#include <random>
#include <vector>

#include "table/chunked_table.h"
#include "table/labelled_table.h"
#include "table/line_reader.h"
#include "support/scratch_dir.h"

namespace {

using namespace species_scores;
using test_support::ScratchDir;

struct Read {
    std::optional<Problem> failure;
    LabelledTable table;
    std::vector<double> values; // rows x columns, column by column
};

// The numbers of the table as read, column by column.
void collect(Read& r, const std::vector<double>& mat, std::int32_t ld)
{
    if (r.failure)
        return;
    for (std::int32_t c = 0; c < r.table.columns; ++c)
        for (std::int32_t i = 0; i < r.table.rows; ++i)
            r.values.push_back(mat[static_cast<std::size_t>(i + c * ld)]);
}

// One thread, line by line, from memory: the reference.
Read read_whole(const std::string& text)
{
    Read r;
    const std::int32_t room = 64;
    std::vector<double> mat(static_cast<std::size_t>(room) * room, 0.0);
    LineReader lines(text);
    r.failure =
        read_labelled_table(lines, "t.csv", TableSettings{}, NumberDestination{mat.data(), room, room, room}, r.table);
    collect(r, mat, room);
    return r;
}

Read read_chunked(const ScratchDir& dir, const ReadPlan& plan)
{
    Read r;
    ChunkedTable table;
    const std::string path = (dir.path() / "t.csv").string();
    r.failure = table.survey(path, "t.csv", TableSettings{}, plan);
    if (r.failure)
        return r;
    const std::int32_t ld = table.rows();
    std::vector<double> mat(static_cast<std::size_t>(ld) * static_cast<std::size_t>(table.columns()), 0.0);
    r.failure = table.read(mat.data(), ld, r.table);
    collect(r, mat, ld);
    return r;
}

void expect_same(const Read& got, const Read& want)
{
    ASSERT_EQ(got.failure.has_value(), want.failure.has_value())
        << (got.failure ? got.failure->message() : "") << (want.failure ? want.failure->message() : "");
    if (want.failure) {
        EXPECT_EQ(got.failure->status, want.failure->status);
        EXPECT_EQ(got.failure->message(), want.failure->message());
        return;
    }
    EXPECT_EQ(got.table.rows, want.table.rows);
    EXPECT_EQ(got.table.columns, want.table.columns);
    EXPECT_EQ(got.table.column_names, want.table.column_names);
    EXPECT_EQ(got.table.site_names, want.table.site_names);
    EXPECT_EQ(got.table.site_lines, want.table.site_lines);
    ASSERT_EQ(got.values.size(), want.values.size());
    EXPECT_EQ(std::memcmp(got.values.data(), want.values.data(), got.values.size() * sizeof(double)), 0);
}

// A site table of a few dozen lines, with the things chunk seams could
// break: CR LF line ends, blank lines, quoted names, long lines.
std::string sites(int rows, const char* end = "\n", bool names = true)
{
    std::string text = names ? "\"\",\"sp 1\",\"sp,2\",sp3\n" : "";
    for (int r = 1; r <= rows; ++r) {
        if (names)
            text.append(r % 5 == 0 ? "\"site " : "s").append(std::to_string(r)).append(r % 5 == 0 ? "\"," : ",");
        text.append(std::to_string(r * 0.37)).append(",").append(std::to_string(r)).append("e-3,");
        text.append(r % 3 ? "1.5E2" : "-0.000125");
        text += end;
        if (r % 7 == 0)
            text += " \t";
        if (r % 4 == 0)
            text += end; // an empty line
    }
    return text;
}

TEST(ChunkedTable, SameTableAsOneThreadForAnyChunks)
{
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"named, LF", sites(40)},
        {"named, CR LF", sites(40, "\r\n")},
        {"bare numbers", sites(30, "\n", false)},
        {"no line end at the end", sites(20).substr(0, sites(20).size() - 1)},
        {"a decimal comma decided late", "a;b\n1;2\n3;4\n5;6\n7;8,5\n9;10\n11,25;12\n"},
        {"quoted line ends", "\"\",\"a\nb\",\"c\"\n\"s\n1\",1,2\n\"s2\",3,4\n\"s\n\n3\",5,6\n\"s4\",7,8\n"},
        {"a header and write.table's names", "a b c\nr1 1 2 3\nr2 4 5 6\nr3 7 8 9\nr4 1e1 2e1 3e1\n"},
        {"an undecided first line", "x,1,2\ny,3,4\nz,5,6\nw,7,8\n"},
        {"tabs, one column", "v\n1\n2\n\n3\n4\n5\n"},
        {"a byte-order mark", "\xEF\xBB\xBF" "a,b\n1,2\n3,4\n5,6\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write("t.csv", row.text);
        const Read want = read_whole(row.text);
        ASSERT_FALSE(want.failure) << want.failure->message();
        for (const std::int64_t chunk : {1, 3, 7, 16, 50, 1000}) {
            for (const int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
                expect_same(read_chunked(dir, ReadPlan{threads, chunk}), want);
            }
        }
    }
}

// The first failure in file order, with its own line and column, whichever
// chunk it falls in and whatever fails in later chunks.
TEST(ChunkedTable, FirstFailureInFileOrder)
{
    std::string two_faults = sites(30);
    two_faults.replace(two_faults.find("s23,"), 4, "s23,,");                   // one cell too many
    two_faults.replace(two_faults.find(",1.5E2", two_faults.find("s11,")), 6, ",NA"); // earlier: not a number
    std::string late_fault = sites(30, "\r\n");
    late_fault.replace(late_fault.find("s29,"), 4, "s29,\"open");
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } rows[] = {
        {"two faults", two_faults, "t.csv:14:20: expected a number, found \"NA\""},
        {"a quote in the last chunk", late_fault, "t.csv:38:2: text after a closing quote"},
        {"a short line at the end", "a,b\n1,2\n3,4\n5,6\n7", "t.csv:5: 1 cells where the first data line (line 2) has 2"},
        {"a decimal point after late commas", "a;b\n1;2\n3;4\n5;6\n7;8,5\n9;10\n11.25;12\n",
         "t.csv:7:1: \"11.25\" has a decimal point, the numbers before it a decimal comma (line 5); use --decimal to "
         "choose"},
        // A later chunk decides on commas too before its point: the commas
        // before it were decided first, in an earlier one.
        {"a decimal point after commas decided twice", "a;b\n1;2\n3;4,5\n5;6\n7,5;8.25\n",
         "t.csv:5:5: \"8.25\" has a decimal point, the numbers before it a decimal comma (line 3); use --decimal to "
         "choose"},
        {"a NUL late", std::string("1,2\n3,4\n5,6\n7,\0\n", 16), "t.csv:4:3: not a text file (a NUL byte)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write("t.csv", row.text);
        const Read want = read_whole(row.text);
        ASSERT_TRUE(want.failure);
        EXPECT_EQ(want.failure->message(), row.message);
        for (const std::int64_t chunk : {1, 5, 33, 1000})
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
                expect_same(read_chunked(dir, ReadPlan{threads, chunk}), want);
            }
    }
}

// A generated table: random shapes, separators, quoting (doubled and
// escaped quotes, quoted separators and line ends), CR LF, empty lines,
// decimal commas decided late, and now and then a bad cell anywhere.
std::string generated_table(std::mt19937& rng)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char seps[] = {',', ';', '\t', ' '};
    const char sep = seps[pick(4)];
    const bool comma_marks = sep == ';' && pick(2) == 0;
    const bool header = pick(3) != 0, named = pick(3) != 0;
    const int rows = 1 + pick(40), columns = 1 + pick(5);
    const std::string eol = pick(3) == 0 ? "\r\n" : "\n";
    auto name = [&](int i) {
        switch (pick(5)) {
        case 0: return "\"n" + std::to_string(i) + std::string(1, sep) + "x\"";
        case 1: return "\"q\"\"" + std::to_string(i) + "\"";
        case 2: return sep == ' ' ? "\"e\\\"" + std::to_string(i) + "\"" : "n" + std::to_string(i);
        case 3: return "\"line\nend " + std::to_string(i) + "\"";
        default: return "n" + std::to_string(i);
        }
    };
    auto number = [&]() {
        std::string text = std::to_string(pick(2000) - 1000);
        if (pick(2) == 0)
            text.append(comma_marks ? "," : ".").append(std::to_string(pick(1000)));
        if (pick(6) == 0)
            text.append("e").append(std::to_string(pick(10) - 5));
        return text;
    };
    std::string text;
    if (header) {
        text += named ? (sep == ' ' ? "" : "\"\"" + std::string(1, sep)) : "";
        for (int c = 0; c < columns; ++c)
            text += (c > 0 ? std::string(1, sep) : "") + name(100 + c);
        text += eol;
    }
    for (int r = 0; r < rows; ++r) {
        if (pick(8) == 0)
            text += eol; // an empty line
        std::string line = named ? name(r) + sep : "";
        for (int c = 0; c < columns; ++c)
            line += (c > 0 ? std::string(1, sep) : "") + number();
        if (pick(25) == 0) {
            const char* faults[] = {"NA", "x1", "\"open", "1.5D2", "", "1e999", "2.5", "\"a\"b"};
            line += std::string(1, sep) + faults[pick(8)];
            if (pick(2) == 0)
                line = line.substr(line.find(sep) + 1);
        }
        text += line + eol;
    }
    return text;
}

TEST(ChunkedTable, GeneratedTablesReadAsOneThreadReadsThem)
{
    std::mt19937 rng(20261224);
    int refused = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string text = generated_table(rng);
        SCOPED_TRACE(text);
        ScratchDir dir;
        dir.write("t.csv", text);
        const Read want = read_whole(text);
        refused += want.failure ? 1 : 0;
        for (const std::int64_t chunk : {1, 9, 64, 4096})
            for (const int threads : {1, 3, 8})
                expect_same(read_chunked(dir, ReadPlan{threads, chunk}), want);
    }
    // Both roads are taken: tables read and tables refused.
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 140);
}

// A chunk's nominal end between the CR and the LF of a line end, and at
// every byte around it.
TEST(ChunkedTable, LineEndSplitAcrossTheNominalEnd)
{
    const std::string text = "a,b\r\n1,2\r\n3,4\r\n5,6\r\n";
    ScratchDir dir;
    dir.write("t.csv", text);
    const Read want = read_whole(text);
    for (std::int64_t chunk = 1; chunk <= static_cast<std::int64_t>(text.size()); ++chunk)
        expect_same(read_chunked(dir, ReadPlan{2, chunk}), want);
}

// A table that changes between the survey and the reading is refused,
// never read as a mix of the two: rows added or gone, in the head or in a
// later chunk.
TEST(ChunkedTable, ChangedBetweenThePassesIsRefused)
{
    const std::string before = sites(40);
    const std::string head_line = before.substr(0, before.find('\n') + 1);
    const std::string row = "s99,1,2,3\n";
    const struct {
        const char* what;
        std::string after;
    } rows[] = {
        {"a row more in the head", head_line + row + before.substr(head_line.size())},
        {"a row more at a later line", before.substr(0, before.size() / 2) + row + before.substr(before.size() / 2)},
        {"cut short", before.substr(0, before.size() - 60)},
        {"rows gone from the head", head_line + before.substr(before.find("s7,"))},
    };
    for (const auto& row_case : rows) {
        for (const ReadPlan plan : {ReadPlan{1, 64}, ReadPlan{3, 64}}) {
            SCOPED_TRACE(std::string(row_case.what) + ", threads " + std::to_string(plan.threads));
            ScratchDir dir;
            dir.write("t.csv", before);
            ChunkedTable table;
            ASSERT_FALSE(table.survey((dir.path() / "t.csv").string(), "t.csv", TableSettings{}, plan));
            const std::int32_t ld = table.rows();
            std::vector<double> mat(static_cast<std::size_t>(ld) * static_cast<std::size_t>(table.columns()));
            dir.write("t.csv", row_case.after);
            LabelledTable read;
            const auto failure = table.read(mat.data(), ld, read);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->status, ExitStatus::run_failed);
            EXPECT_EQ(failure->text, "the file changed while it was read") << failure->message();
        }
    }
}

// The same when the change keeps the file's size and its time of writing:
// each chunk's rows are counted again as it is read, so rows gone from a
// chunk (a line blanked) or come into it (a line split in two) are seen.
TEST(ChunkedTable, RowsCountedAgainWhenTheStampIsTheSame)
{
    const std::string before = sites(40);
    auto line_at = [&](const std::string& start) {
        const std::size_t from = before.find(start);
        return std::pair{from, before.find('\n', from) - from};
    };
    // The line of site `start` replaced by `by`, padded with blanks to its length.
    auto replaced = [&](const std::string& start, std::string by) {
        const auto [from, length] = line_at(start);
        if (by.find_first_not_of('\n') != std::string::npos)
            by.resize(length, ' ');
        std::string after = before;
        return after.replace(from, length, by);
    };
    const struct {
        const char* what;
        std::string after;
    } rows[] = {
        {"a row gone from a later chunk", replaced("s23,", std::string(line_at("s23,").second, '\n'))},
        {"a row more in a later chunk", replaced("s23,", "x1,1,2,3\nx2,1,2,3")},
        {"a row gone from the head", replaced("s2,", std::string(line_at("s2,").second, '\n'))},
    };
    for (const auto& row_case : rows) {
        ASSERT_EQ(row_case.after.size(), before.size());
        for (const ReadPlan plan : {ReadPlan{1, 64}, ReadPlan{3, 64}}) {
            SCOPED_TRACE(std::string(row_case.what) + ", threads " + std::to_string(plan.threads));
            ScratchDir dir;
            dir.write("t.csv", before);
            const std::filesystem::path path = dir.path() / "t.csv";
            ChunkedTable table;
            ASSERT_FALSE(table.survey(path.string(), "t.csv", TableSettings{}, plan));
            const std::int32_t ld = table.rows();
            ASSERT_EQ(ld, 40);
            std::vector<double> mat(static_cast<std::size_t>(ld) * static_cast<std::size_t>(table.columns()));
            const auto written = std::filesystem::last_write_time(path);
            dir.write("t.csv", row_case.after);
            std::filesystem::last_write_time(path, written);
            LabelledTable read;
            const auto failure = table.read(mat.data(), ld, read);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->status, ExitStatus::run_failed);
            EXPECT_EQ(failure->text, "the file changed while it was read") << failure->message();
        }
    }
}

// A table that only checks its numbers (no room) finds the same failure.
TEST(ChunkedTable, CheckingWithoutRoom)
{
    ScratchDir dir;
    dir.write("t.csv", "a,b\n1,2\n3,x\n");
    ChunkedTable table;
    ASSERT_FALSE(table.survey((dir.path() / "t.csv").string(), "t.csv", TableSettings{}, ReadPlan{2, 4}));
    LabelledTable read;
    const auto failure = table.read(nullptr, 0, read);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "t.csv:3:3: expected a number, found \"x\"");
}

} // namespace
