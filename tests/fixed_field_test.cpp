// The ten-character fixed-point field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "report/fixed_field.h"

namespace {

std::string field(double value)
{
    char out[species_scores::field_width];
    species_scores::render_field(value, out);
    return {out, sizeof out};
}

TEST(FixedField, Rows)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double value;
        const char* field;
    } rows[] = {
        {"Plain",               0.12345,      "   0.12345"},
        {"Negative",           -0.12345,      "  -0.12345"},
        {"Zero",                0.0,          "   0.00000"},
        {"NegativeZero",       -0.0,          "   0.00000"},
        {"NegativeRoundsToZero", -0.000004,   "   0.00000"},
        {"NegativeJustAboveZero", -0.000005000001, "  -0.00001"},
        {"One",                 1.0,          "   1.00000"},
        {"RoundsUp",          123.456789,     " 123.45679"},
        {"FillsTheField",    1234.5,          "1234.50000"},
        {"LargestPositive",  9999.99999,      "9999.99999"},
        {"LargestNegative",  -999.99999,      "-999.99999"},
        {"Carrying",            0.999999,     "   1.00000"},
        {"CarryingToWide",   9999.999996,     "**********"},
        {"TooLarge",        10000.0,          "**********"},
        {"TooNegative",     -1000.0,          "**********"},
        {"NegativeCarryToWide", -999.999996,  "**********"},
        {"Huge",                1e300,        "**********"},
        {"Tiny",                1e-300,       "   0.00000"},
        {"HalfwayToEvenDown",   0.015625,     "   0.01562"},
        {"HalfwayToEvenUp",     0.046875,     "   0.04688"},
        {"HalfwayNegative",    -1.015625,     "  -1.01562"},
        {"NearHalfwayAbove",    2.5e-5,       "   0.00003"},
        {"NotANumber",          nan,          "       NaN"},
        {"NegativeNotANumber", -nan,          "       NaN"},
        {"Infinity",            inf,          "       Inf"},
        {"NegativeInfinity",   -inf,          "      -Inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(field(row.value), row.field);
    }
}

} // namespace
