// The ten-character fixed-point field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "report/fixed_field.h"

namespace {

// Checks that render_field writes a value with five decimals, right-aligned in ten characters, or
// fills them with stars where it does not fit. The field helper turns its character array into a
// string, and both tests compare that string. One takes literal rows for the edge cases, the other
// builds its expectation from the platform's snprintf over 200000 generated values.
std::string field(double value)
{
    char out[species_scores::field_width];
    species_scores::render_field(value, out);
    // The length is given outright, so the array needs no terminating zero.
    return {out, sizeof out};
}

TEST(FixedField, Rows)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The width is judged after rounding: 9999.999996 becomes 10000.00000, eleven characters,
    // hence the stars. A minus sign takes one of the ten places, so -999.99999 fits and -1000.0
    // does not. An exact half goes to the even digit: 0.015625 is 1562.5 units of the fifth
    // decimal and gives 1562, while 0.046875 is 4687.5 and gives 4688.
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

namespace {

// The integer arithmetic against the platform's own conversion, on values
// of every magnitude that fits and on exact halves.
TEST(FixedField, AgreesWithThePlatformConversion)
{
    // The fixed seed gives the same values on each run.
    std::mt19937_64 rng(6);
    std::uniform_real_distribution<double> exponent(-8.0, 5.0);
    std::uniform_int_distribution<std::int64_t> scaled(0, 9999999999);
    auto reference = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f", std::fabs(v));
        std::string t = text;
        // The sign counts only if a digit other than zero is printed: -0.000004 prints as 0.00000
        // and must carry no minus.
        const bool minus = v < 0 && t.find_first_not_of("0.") != std::string::npos;
        const std::size_t width = t.size() + (minus ? 1 : 0);
        return width > 10 ? std::string(10, '*') : std::string(10 - width, ' ') + (minus ? "-" : "") + t;
    };
    for (int i = 0; i < 200000; ++i) {
        double v = std::pow(10.0, exponent(rng));
        if (i % 3 == 0)
            v = (static_cast<double>(scaled(rng)) + 0.5) / 100000.0; // near a half
        // For an i divisible by 15 this replaces the value chosen just above. Multiples of 1/64
        // are exact in binary.
        if (i % 5 == 0)
            v = std::ldexp(static_cast<double>(scaled(rng) % 3200000), -6); // exact halves among them
        if (i % 2 == 0)
            v = -v;
        ASSERT_EQ(field(v), reference(v)) << std::hexfloat << v;
    }
}

} // namespace
