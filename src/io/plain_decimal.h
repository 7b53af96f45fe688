// The common form of a table value, scanned straight from buffered text:
// [sign] digits [. digits] with at most 19 significant digits, followed by
// a blank, tab, line end, comma or slash. Its value is found with exact
// operands and one rounding, so it is the correctly rounded value that the
// general scan and conversion give too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/char_class.h"
#include "io/exact_decimal.h"

namespace species_scores {

// Scans a plain decimal in [p, end); gives the position after it, or
// nullptr for anything else (the general scan then takes over from p, with
// the same result). A value that runs to the end of the text goes the
// general way, which can read on.
inline const char* scan_plain_decimal(const char* p, const char* end, double& value)
{
    if (p == end)
        return nullptr;
    const bool negative = *p == '-';
    if (is_sign(*p))
        ++p;
    const char* const start = p;
    while (p < end && *p == '0')
        ++p;
    const char* const first_significant = p;
    std::uint64_t mantissa = 0; // wraps harmlessly past 19 digits, which are refused below
    for (; p < end && is_digit(*p); ++p)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t significant = p - first_significant;
    std::ptrdiff_t exponent = 0;
    bool any_digit = p != start;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        if (significant == 0)
            while (p < end && *p == '0')
                ++p;
        const char* const fraction = p;
        for (; p < end && is_digit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        significant += p - fraction;
        exponent = point - p;
        any_digit = any_digit || p != point;
    }
    if (!any_digit || p >= end || !is_separator(*p) || significant > 19 || !is_exact_decimal(mantissa, exponent))
        return nullptr;
    value = exact_decimal(negative, mantissa, exponent);
    return p;
}

} // namespace species_scores
