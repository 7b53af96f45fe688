// The common form of a table value, scanned straight from buffered text:
// [sign] digits [. digits] with at most 19 significant digits, followed by
// a blank, tab, line end, comma or slash. Its value is found with exact
// operands and one rounding, so it is the correctly rounded value that the
// general scan and conversion give too. The table reader scans its cells'
// digits the same way, under the table's own mark and separator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/char_class.h"
#include "io/exact_decimal.h"

namespace species_scores {

// The parts of [sign] digits [mark digits], scanned from p: where the
// digits stop, and mantissa x 10^exponent for the exact road.
struct PlainDigits {
    const char* stop = nullptr;
    bool negative = false;
    bool any_digit = false;
    bool marked = false; // a mark between the digits
    std::uint64_t mantissa = 0; // wraps harmlessly past 19 digits, which `significant` tells
    std::ptrdiff_t significant = 0;
    std::ptrdiff_t exponent = 0;
};

// Scans the digits of a plain decimal in [p, end) whose mark is `mark`
// ('\0' for none: digits only).
inline PlainDigits scan_plain_digits(const char* p, const char* end, char mark)
{
    PlainDigits d;
    if (p < end && is_sign(*p))
        d.negative = *p++ == '-';
    const char* const start = p;
    while (p < end && *p == '0')
        ++p;
    const char* const first_significant = p;
    for (; p < end && is_digit(*p); ++p)
        d.mantissa = d.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    d.significant = p - first_significant;
    d.any_digit = p != start;
    if (mark != '\0' && p < end && *p == mark) {
        d.marked = true;
        const char* const point = ++p;
        if (d.significant == 0)
            while (p < end && *p == '0')
                ++p;
        const char* const fraction = p;
        for (; p < end && is_digit(*p); ++p)
            d.mantissa = d.mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        d.significant += p - fraction;
        d.exponent = point - p;
        d.any_digit = d.any_digit || p != point;
    }
    d.stop = p;
    return d;
}

// Whether scanned digits are a number whose value the exact road gives.
inline bool is_exact_plain(const PlainDigits& d)
{
    return d.any_digit && d.significant <= 19 && is_exact_decimal(d.mantissa, d.exponent);
}

// Scans a plain decimal in [p, end); gives the position after it, or
// nullptr for anything else (the general scan then takes over from p, with
// the same result). A value that runs to the end of the text goes the
// general way, which can read on.
inline const char* scan_plain_decimal(const char* p, const char* end, double& value)
{
    const PlainDigits d = scan_plain_digits(p, end, '.');
    if (d.stop >= end || !is_separator(*d.stop) || !is_exact_plain(d))
        return nullptr;
    value = exact_decimal(d.negative, d.mantissa, d.exponent);
    return d.stop;
}

} // namespace species_scores
