// Scanning of one number of a free-format read: the optional repeat count,
// the mantissa, the exponent, and the conversion to double.
#pragma once

#include <cstdint>
#include <optional>

#include "io/char_source.h"
#include "io/io_error.h"
#include "io/text_cursor.h"

namespace species_scores {

struct ScannedNumber {
    bool null = false;        // no value: the item keeps what it holds
    double value = 0.0;       // the number, when not null
    std::int64_t repeat = 0;  // r of r*x, 0 without a repeat count (held at a bound far beyond any statement)
};

// Scans a number starting at the current character, which is not a blank,
// a line end, a comma, a slash or the end of the input. The character that
// stops the number is left in the source. A count item takes no decimal
// point and no exponent letter.
std::optional<IoError> scan_number(CharSource& in, bool is_count, ScannedNumber& out);
// The same scan over a piece of text (a table cell).
std::optional<IoError> scan_number(TextCursor& in, bool is_count, ScannedNumber& out);

// The value of sign, digits and exponent (value = digits x 10^exponent), as
// the nearest double. The digits hold at most 40 characters, the first
// nonzero.
double decimal_to_double(bool negative, const char* digits, int count, std::int64_t exponent);

// A count receives its number truncated toward zero and held within the
// 32-bit range.
std::int32_t count_from_double(double value);

} // namespace species_scores
