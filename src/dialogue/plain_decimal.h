// The common form of a table value, scanned straight from buffered text:
// [sign] digits [. digits] with at most 19 significant digits, followed by
// a blank, tab, line end, comma or slash. Its value is found with exact
// operands and one rounding, so it is the correctly rounded value that the
// general scan and conversion give too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace species_scores {

inline constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Integers up to this bound, and the powers of ten above, are exact doubles.
inline constexpr std::uint64_t exact_mantissa_bound = std::uint64_t{1} << 53;

// An integer of at most 2^53 as a double, exactly. Below 2^52 it is put
// into the mantissa bits of 2^52 and 2^52 taken away again: the same value
// as the conversion instruction, which on some processors waits for the
// register's previous value and so chains one table value to the next.
inline double exact_double(std::uint64_t value)
{
    constexpr std::uint64_t two52 = std::uint64_t{1} << 52;
    if (value >= two52)
        return static_cast<double>(static_cast<std::int64_t>(value));
    const std::uint64_t bits = 0x4330000000000000u | value;
    double biased;
    std::memcpy(&biased, &bits, sizeof biased);
    return biased - 4503599627370496.0;
}

// Scans a plain decimal from p; gives the position after it, or nullptr for
// anything else (the general scan then takes over from p, with the same
// result). p < end, and *end is readable and not a digit, a point or a
// sign (the character source keeps a NUL there), so the digit loops need
// no bound; a value that runs to the end of the text goes the general way.
inline const char* scan_plain_decimal(const char* p, const char* end, double& value)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char* const start = p;
    while (*p == '0')
        ++p;
    const char* const first_significant = p;
    std::uint64_t mantissa = 0; // wraps harmlessly past 19 digits, which are refused below
    for (; digit(*p); ++p)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t significant = p - first_significant;
    std::ptrdiff_t exponent = 0;
    bool any_digit = p != start;
    if (*p == '.') {
        const char* const point = ++p;
        if (significant == 0)
            while (*p == '0')
                ++p;
        const char* const fraction = p;
        for (; digit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        significant += p - fraction;
        exponent = point - p;
        any_digit = any_digit || p != point;
    }
    const char c = *p;
    const bool separated = c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/';
    if (!any_digit || p >= end || !separated || significant > 19 || mantissa > exact_mantissa_bound ||
        exponent < -22)
        return nullptr;
    // Exact operands, one rounding; a zero never has a sign.
    const double magnitude = exact_double(mantissa) / powers_of_ten[-exponent];
    value = negative && mantissa != 0 ? -magnitude : magnitude;
    return p;
}

} // namespace species_scores
