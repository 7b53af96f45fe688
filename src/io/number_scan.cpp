#include "io/number_scan.h"

#include "io/char_class.h"
#include "io/exact_decimal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace species_scores {

namespace {

constexpr int max_significant_digits = 40;
constexpr std::int64_t max_exponent = 99999999;

IoError malformed(const char* context) { return {context, IoMessage::incomprehensible_list_input, 0}; }
IoError invalid_integer() { return {"invalid integer", IoMessage::read_unexpected_character, 0}; }

} // namespace

double decimal_to_double(bool negative, const char* digits, int count, std::int64_t exponent)
{
    // 1. Exact operands, one rounding, where they serve.
    if (count <= 19) {
        std::uint64_t mantissa = 0;
        for (int i = 0; i < count; ++i)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        if (is_exact_decimal(mantissa, exponent))
            return exact_decimal(negative, mantissa, exponent);
    }
    // 2. Otherwise the text "[-]digits e exponent" goes to the platform's
    // correctly rounded conversion; it has no decimal point, so the locale
    // plays no part.
    char text[max_significant_digits + 32];
    char* end = text;
    if (negative)
        *end++ = '-';
    for (int i = 0; i < count; ++i)
        *end++ = digits[i];
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;
    double value = 0.0;
    const auto result = std::from_chars(text, end, value);
    // Beyond the double range from_chars leaves the value alone; strtod
    // gives the infinity or the (signed) zero.
    if (result.ec == std::errc::result_out_of_range) {
        *end = '\0';
        value = std::strtod(text, nullptr);
    }
    return value;
}

std::int32_t count_from_double(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

namespace {

template <class Source>
std::optional<IoError> scan_number_from(Source& in, bool is_count, ScannedNumber& out)
{
    out = ScannedNumber{};
    bool after_star = false;
    for (;;) {
        char digits[max_significant_digits];
        int count = 0;
        std::int64_t exponent = 0;
        bool any_digit = false;
        bool negative = false;
        bool had_sign = false;
        bool had_point = false;
        bool had_exponent = false;

        // 1. An optional sign.
        int c = in.peek();
        if (is_sign(c)) {
            negative = c == '-';
            had_sign = true;
            in.advance();
            c = in.peek();
        }
        // 2. Leading zeros, then the digits before any point; beyond 40
        // significant digits a digit only scales the value.
        while (c == '0') {
            any_digit = true;
            in.advance();
            c = in.peek();
        }
        while (is_digit(c)) {
            if (count < max_significant_digits)
                digits[count++] = static_cast<char>(c);
            else
                ++exponent;
            in.advance();
            c = in.peek();
        }
        // 3. Digits directly followed by an asterisk are a repeat count.
        if (c == '*' && !after_star) {
            if (count == 0 || exponent != 0 || negative)
                return malformed("bad repetition count");
            std::int64_t r = 0;
            for (int i = 0; i < count && r < repeat_bound; ++i)
                r = r * 10 + (digits[i] - '0');
            out.repeat = r < repeat_bound ? r : repeat_bound;
            after_star = true;
            in.advance();
            continue;
        }
        // 4. The digits after a decimal point.
        if (c == '.') {
            if (is_count)
                return invalid_integer();
            had_point = true;
            in.advance();
            c = in.peek();
            if (count == 0) {
                while (c == '0') {
                    any_digit = true;
                    --exponent;
                    in.advance();
                    c = in.peek();
                }
            }
            while (is_digit(c)) {
                if (count < max_significant_digits) {
                    digits[count++] = static_cast<char>(c);
                    --exponent;
                }
                in.advance();
                c = in.peek();
            }
        }
        any_digit = any_digit || count > 0;
        // 5. The exponent: a letter with an optional sign, or a sign alone.
        if (is_sign(c) || (any_digit && is_exponent_letter(c))) {
            if (!is_sign(c)) {
                if (is_count)
                    return invalid_integer();
                in.advance();
                c = in.peek();
            }
            had_exponent = true;
            bool exponent_negative = false;
            if (is_sign(c)) {
                exponent_negative = c == '-';
                in.advance();
                c = in.peek();
            }
            if (!is_digit(c))
                return malformed("exponent field");
            std::int64_t e = c - '0';
            in.advance();
            for (c = in.peek(); is_digit(c); c = in.peek()) {
                e = 10 * e + (c - '0');
                if (e > max_exponent)
                    return malformed("exponent field");
                in.advance();
            }
            exponent += exponent_negative ? -e : e;
        }
        // 6. No digit: a null value or a malformed number.
        if (!any_digit) {
            const bool nothing = !had_sign && !had_point && !had_exponent;
            if (after_star && nothing && is_separator(c))
                out.null = true;
            else if (!had_point && !had_exponent && (c == ',' || c == '/'))
                out.null = true;
            else
                return malformed("invalid number");
            return std::nullopt;
        }
        // 7. Trailing zeros only scale; the rest goes to the conversion.
        if (count > 0) {
            while (digits[count - 1] == '0') {
                --count;
                ++exponent;
            }
            out.value = decimal_to_double(negative, digits, count, exponent);
        }
        return std::nullopt;
    }
}

} // namespace

std::optional<IoError> scan_number(CharSource& in, bool is_count, ScannedNumber& out)
{
    return scan_number_from(in, is_count, out);
}

std::optional<IoError> scan_number(TextCursor& in, bool is_count, ScannedNumber& out)
{
    return scan_number_from(in, is_count, out);
}

} // namespace species_scores
