#include "dialogue/number_scan.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace species_scores {

namespace {

constexpr int max_significant_digits = 40;
constexpr std::int64_t max_exponent = 99999999;
constexpr std::int64_t repeat_bound = std::int64_t{1} << 40;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_sign(int c) { return c == '+' || c == '-'; }
bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }
bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/'; }

IoError malformed(const char* context) { return {context, IoMessage::incomprehensible_list_input, 0}; }
IoError invalid_integer() { return {"invalid integer", IoMessage::read_unexpected_character, 0}; }

} // namespace

namespace {
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t exact_mantissa_bound = std::uint64_t{1} << 53;

// An integer of at most 2^53 as a double, exactly. Below 2^52 it is put
// into the mantissa bits of 2^52 and 2^52 taken away again: the same value
// as the conversion instruction, which on some processors waits for the
// register's previous value and so chains one table value to the next.
double exact_double(std::uint64_t value)
{
    constexpr std::uint64_t two52 = std::uint64_t{1} << 52;
    if (value >= two52)
        return static_cast<double>(static_cast<std::int64_t>(value));
    const std::uint64_t bits = 0x4330000000000000u | value;
    double biased;
    std::memcpy(&biased, &bits, sizeof biased);
    return biased - 4503599627370496.0;
}
} // namespace

bool scan_plain_decimal(std::string_view text, double& value, std::size_t& length)
{
    // The character after the text is readable and not a digit (the
    // character source keeps a NUL there), so the digit loops need no
    // bound; a token that runs to the end of the text goes the general way.
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    if (is_sign(*p))
        ++p;
    const char* const start = p;
    while (*p == '0')
        ++p;
    const char* const first_significant = p;
    std::uint64_t mantissa = 0; // wraps harmlessly past 19 digits, which are refused below
    for (; is_digit(*p); ++p)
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
        for (; is_digit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        significant += p - fraction;
        exponent = point - p;
        any_digit = any_digit || p != point;
    }
    if (!any_digit || p >= end || !is_separator(*p) || significant > 19 || mantissa > exact_mantissa_bound ||
        exponent < -22)
        return false;
    // Exact operands, one rounding; a zero never has a sign.
    const double magnitude = exact_double(mantissa) / powers_of_ten[-exponent];
    value = negative && mantissa != 0 ? -magnitude : magnitude;
    length = static_cast<std::size_t>(p - text.data());
    return true;
}

double decimal_to_double(bool negative, const char* digits, int count, std::int64_t exponent)
{
    // 1. Exact operands, one rounding: a mantissa of at most 2^53 and a
    // power of ten up to 10^22 are both exact doubles, so one multiplication
    // or division gives the correctly rounded value (the same one the
    // general conversion gives).
    if (count <= 19 && exponent >= -22 && exponent <= 22) {
        std::uint64_t mantissa = 0;
        for (int i = 0; i < count; ++i)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        if (mantissa <= exact_mantissa_bound) {
            const double m = static_cast<double>(mantissa);
            const double value = exponent < 0 ? m / powers_of_ten[-exponent] : m * powers_of_ten[exponent];
            return negative ? -value : value;
        }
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

std::optional<IoError> scan_number(CharSource& in, bool is_count, ScannedNumber& out)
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

} // namespace species_scores
