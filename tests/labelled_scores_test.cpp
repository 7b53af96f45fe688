// The labelled score table's cells: names quoted exactly where a reader
// would misread them bare, scores in their shortest exact text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "report/labelled_scores.h"

namespace {

using namespace species_scores;

// Whether a name is quoted depends on the delimiter as well as the name: a,b needs quotes in a
// comma table but stays bare in a tab one, and a tab inside a name works the other way round.
TEST(LabelledScores, NamesQuotedWhereNeeded)
{
    const struct {
        std::string name;
        Delimiter delimiter;
        // The full expected cell, enclosing quotes included. An inner quote is doubled, so say "x"
        // becomes "say ""x""", while an empty name stays empty with no quotes.
        std::string cell;
    } rows[] = {
        {"Carex nigra", Delimiter::comma, "Carex nigra"},
        {"a,b", Delimiter::comma, "\"a,b\""},
        {"a,b", Delimiter::tab, "a,b"},
        {"a\tb", Delimiter::tab, "\"a\tb\""},
        {"a\tb", Delimiter::comma, "a\tb"},
        {"say \"x\"", Delimiter::comma, "\"say \"\"x\"\"\""},
        {"line\rend", Delimiter::comma, "\"line\rend\""},
        {"line\nend", Delimiter::tab, "\"line\nend\""},
        // Readers strip blanks at either end of a bare cell.
        {"trailing ", Delimiter::comma, "\"trailing \""},
        {" leading", Delimiter::tab, "\" leading\""},
        {"in between", Delimiter::tab, "in between"},
        {"", Delimiter::comma, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(quoted_cell(row.name, row.delimiter), row.cell) << row.name;
}

TEST(LabelledScores, ShortestTextsAndValuesThatAreNotNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // 0.1 + 0.2 lands on a double just above 0.3, so it takes 17 significant digits to tell
        // them apart. Negative zero keeps its sign; NaN drops it.
        double value;
        const char* text;
    } rows[] = {
        {0.5, "0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0"},
        {1e-310, "1e-310"},
        {inf, "Inf"},
        {-inf, "-Inf"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
    };
    for (const auto& row : rows) {
        // Starting from a non-empty string proves that the call appends and leaves earlier cells
        // intact.
        std::string out = "x,";
        append_shortest_text(out, row.value);
        // Text is compared because numeric equality would fail for NaN and could not tell -0 from
        // 0.
        EXPECT_EQ(out, std::string("x,") + row.text);
    }
}

} // namespace
