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
// ('\0' for none: digits only). The parts are kept in locals until the
// end: the characters read could otherwise alias the result's memory, and
// every digit would wait on a store of the mantissa.
inline PlainDigits scan_plain_digits(const char* p, const char* end, char mark)
{
    bool negative = false;
    if (p < end && is_sign(*p))
        negative = *p++ == '-';
    const char* const start = p;
    while (p < end && *p == '0')
        ++p;
    const char* const first_significant = p;
    std::uint64_t mantissa = 0;
    for (; p < end && is_digit(*p); ++p)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t significant = p - first_significant;
    bool any_digit = p != start;
    bool marked = false;
    std::ptrdiff_t exponent = 0;
    if (mark != '\0' && p < end && *p == mark) {
        marked = true;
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
    PlainDigits d;
    d.stop = p;
    d.negative = negative;
    d.any_digit = any_digit;
    d.marked = marked;
    d.mantissa = mantissa;
    d.significant = significant;
    d.exponent = exponent;
    return d;
}

// Whether scanned digits are a number whose value the exact road gives.
inline bool is_exact_plain(const PlainDigits& d)
{
    return d.any_digit && d.significant <= 19 && is_exact_decimal(d.mantissa, d.exponent);
}

// The plain decimal whose mark is `mark` ('\0' for none) at p in
// [p, end), by the exact road: its value and the position after its
// digits, or nullptr when the road does not give it (no digits, too many
// of them).
inline const char* read_exact_plain(const char* p, const char* end, char mark, double& value)
{
    const PlainDigits d = scan_plain_digits(p, end, mark);
    if (!is_exact_plain(d))
        return nullptr;
    value = exact_decimal(d.negative, d.mantissa, d.exponent);
    return d.stop;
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
