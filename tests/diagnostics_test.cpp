// The console diagnostics: the worked example and the two conditions.
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report/diagnostics.h"

namespace {

using namespace species_scores;

// With n = 5 both blocks appear: eight lines for the two deviation blocks, three to open the
// matrix, then one line per species, so 8 + 3 + 2 = 13.
TEST(Diagnostics, WorkedExampleOfThirteenLines)
{
    auto w = std::make_unique<WorkStorage>();
    w->n = 5, w->p = 2, w->m = 1;
    w->sy[0] = 1.5, w->sy[1] = 0.25, w->sz[0] = 2.0;
    // The matrix indices start at 1, species first and column second, and step by pmax even though
    // p is 2; sy and sz above are filled from 0.
    w->corr[at(1, 1, pmax)] = 0.5;
    w->corr[at(2, 1, pmax)] = -0.25;
    StringSink console;
    write_diagnostics(console, *w);
    EXPECT_EQ(console.text(), "\n"
                              " Standard deviations of species variables\n"
                              "\n"
                              "   1.50000   0.25000\n"
                              "\n"
                              " Standard deviations of the site score variables\n"
                              "\n"
                              "   2.00000\n"
                              "\n"
                              " Correlation matrix\n"
                              "\n"
                              "   0.50000\n"
                              "  -0.25000\n");
}

// Block 1 when p <= 20 and m <= 20, block 2 when n <= 20: the headings
// that appear, and the number of lines.
TEST(Diagnostics, ConditionsOnTheCounts)
{
    // Each row also names some value lines by index with their lengths:
    // value lines are never cut, 20 fields make a line of 200 and 100 one of 1000.
    using Lines = std::vector<std::pair<std::size_t, std::size_t>>;
    // A deviation block is a blank line, a heading, a blank line and one value line, hence 8 for
    // the pair. The matrix adds 3 lines and one per species: 8 + 3 + 20 = 31, whose last index is
    // 30. With m = 0 a value line is still written but is empty, and negative counts print the
    // headings as zero counts do.
    const struct {
        std::int32_t n, p, m;
        bool deviations, matrix;
        std::size_t lines;
        Lines lengths;
    } rows[] = {
        {20, 20, 20, true, true, 8 + 3 + 20, {{3, 200}, {7, 200}, {30, 200}}},
        {21, 20, 20, true, false, 8, {{3, 200}, {7, 200}}},
        {20, 21, 20, false, true, 3 + 21, {{3, 200}, {23, 200}}},
        {20, 20, 21, false, true, 3 + 20, {}},
        {21, 21, 3, false, false, 0, {}},
        {21, 5, 21, false, false, 0, {}},
        {10, 500, 100, false, true, 3 + 500, {{3, 1000}, {502, 1000}}},
        {10, 3, 0, true, true, 8 + 3 + 3, {{3, 30}, {7, 0}, {13, 0}}},
        {10, 0, 3, true, true, 8 + 3, {{3, 0}, {7, 30}}},
        {-4, -1, -1, true, true, 8 + 3, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " " + std::to_string(row.p) + " " + std::to_string(row.m));
        auto w = std::make_unique<WorkStorage>();
        w->n = row.n, w->p = row.p, w->m = row.m;
        StringSink console;
        write_diagnostics(console, *w);
        const std::string& text = console.text();
        EXPECT_EQ(text.find("Standard deviations of species variables") != std::string::npos, row.deviations);
        EXPECT_EQ(text.find("Correlation matrix") != std::string::npos, row.matrix);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), row.lines);
        std::vector<std::size_t> lengths;
        // The condition sets nl before it is read. A length leaves out the line end itself, so a
        // line of 20 fields of ten characters counts 200.
        for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lengths.push_back(nl - start);
        for (const auto& [index, length] : row.lengths) {
            // This must be an ASSERT, because the next statement indexes lengths and would read
            // past its end if too few lines were written.
            ASSERT_LT(index, lengths.size());
            EXPECT_EQ(lengths[index], length) << "line " << index;
        }
    }
}

} // namespace
