// The record writer and the species score file in both layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/work_storage.h"
#include "report/record_writer.h"
#include "report/score_file.h"

namespace {

using namespace species_scores;

// corr with scores(i, j) = i + j / 1000, at capacity.
std::vector<double> scores()
{
    std::vector<double> corr(static_cast<std::size_t>(pmax) * mmax);
    for (int i = 1; i <= pmax; ++i)
        for (int j = 1; j <= mmax; ++j)
            corr[at(i, j, pmax)] = i + j / 1000.0;
    return corr;
}

std::string file(std::int32_t ilay, std::int32_t p, std::int32_t m, const std::vector<double>& corr)
{
    StringSink sink;
    write_score_file(sink, static_cast<Layout>(ilay), p, m, corr.data(), pmax);
    return sink.text();
}

std::vector<std::size_t> line_lengths(const std::string& text)
{
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lengths.push_back(nl - start);
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lengths;
}

TEST(ScoreFile, RecordsAreCutIntoLines)
{
    using Lengths = std::vector<std::size_t>;
    // Each row: the line lengths of one species' record, and the size of a
    // file of three species, each line with a one-character line end.
    const struct {
        std::int32_t ilay, m;
        Lengths record;
        std::size_t bytes;
    } rows[] = {
        {2, 8, {80}, 243},
        {2, 9, {80, 10}, 276},
        {2, 16, {80, 80}, 486},
        {2, 17, {80, 80, 10}, 519},
        {2, 1, {10}, 33},
        {1, 9, {90}, 273},
        {1, 100, {1000}, 3003},
        {2, 100, {80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 40}, 3039},
        {1, 0, {0}, 3},
        {2, 0, {0}, 3},
        {2, -3, {0}, 3},
    };
    const auto corr = scores();
    for (const auto& row : rows) {
        SCOPED_TRACE("layout " + std::to_string(row.ilay) + ", m " + std::to_string(row.m));
        const std::string text = file(row.ilay, 3, row.m, corr);
        Lengths expected;
        for (int i = 0; i < 3; ++i)
            expected.insert(expected.end(), row.record.begin(), row.record.end());
        EXPECT_EQ(line_lengths(text), expected);
        EXPECT_EQ(text.size(), row.bytes);
    }
}

TEST(ScoreFile, FieldsStandInColumnOrder)
{
    const auto corr = scores();
    const std::string text = file(2, 2, 9, corr);
    EXPECT_EQ(text, "   1.00100   1.00200   1.00300   1.00400   1.00500   1.00600   1.00700   1.00800\n"
                    "   1.00900\n"
                    "   2.00100   2.00200   2.00300   2.00400   2.00500   2.00600   2.00700   2.00800\n"
                    "   2.00900\n");
}

TEST(ScoreFile, NoSpeciesIsAnEmptyFile)
{
    const auto corr = scores();
    EXPECT_EQ(file(1, 0, 5, corr), "");
    EXPECT_EQ(file(2, -1, 5, corr), "");
}

// Fields that fill their width touch: the file is read by column positions.
TEST(ScoreFile, FullFieldsTouch)
{
    const double values[] = {-100.0, 1234.5, 10000.0, -0.000001};
    StringSink sink;
    write_record(sink, values, 1, 4, 8);
    EXPECT_EQ(sink.text(), "-100.000001234.50000**********   0.00000\n");
}

} // namespace
