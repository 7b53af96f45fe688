#include "report/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace species_scores {

namespace {

void right_justify(const char* text, std::size_t len, bool minus, char* out)
{
    std::size_t pos = field_width - len - (minus ? 1 : 0);
    std::memset(out, ' ', pos);
    if (minus)
        out[pos++] = '-';
    std::memcpy(out + pos, text, len);
}

} // namespace

void render_field(double value, char* out)
{
    // Easy cases first: values that are not finite numbers. A not-a-number
    // never shows a sign.
    if (std::isnan(value)) {
        right_justify("NaN", 3, false, out);
        return;
    }
    if (std::isinf(value)) {
        right_justify("Inf", 3, value < 0.0, out);
        return;
    }
    // 1. Negative when it compares less than zero (so -0 is not).
    bool negative = value < 0.0;
    const double magnitude = std::fabs(value);
    // Anything of 10^5 or more needs more than ten characters.
    if (magnitude >= 1e5) {
        std::memset(out, '*', field_width);
        return;
    }
    // 2. Fixed-point text with five decimals, correctly rounded.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, 5);
    const std::size_t len = static_cast<std::size_t>(result.ptr - text);
    // 3. A value that rounds to zero is no longer negative.
    if (negative && std::strspn(text, "0.") >= len)
        negative = false;
    // 4-6. The needed width decides between the text and asterisks.
    if (len + (negative ? 1 : 0) > field_width) {
        std::memset(out, '*', field_width);
        return;
    }
    right_justify(text, len, negative, out);
}

} // namespace species_scores
