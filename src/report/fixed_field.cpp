#include "report/fixed_field.h"

#include <cmath>
#include <cstdint>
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

// The magnitude in hundred-thousandths, correctly rounded (ties to even),
// for 0 <= magnitude < 10^5: the exact binary value M * 2^E times 10^5,
// worked out in 64-bit integers.
std::uint64_t hundred_thousandths(double magnitude)
{
    // Below 0.000005 (the double nearest it lies just above) everything
    // rounds to zero.
    if (magnitude < 5e-6)
        return 0;
    // magnitude = mantissa * 2^(e - 53), from the bits of a normal double
    // (0.000005 and above are all normal).
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int e = static_cast<int>(bits >> 52) - 1022;
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // magnitude * 10^5 = mantissa * 3125 * 2^(e - 53 + 5), and e <= 17 here,
    // so the value is mantissa * 3125 / 2^shift with shift >= 31.
    const int shift = 53 - 5 - e;
    // mantissa * 3125 needs 65 bits: split the mantissa at bit 21.
    const std::uint64_t high = (mantissa >> 21) * 3125;             // < 2^45
    const std::uint64_t low = (mantissa & ((1u << 21) - 1)) * 3125; // < 2^33
    const std::uint64_t whole = high + (low >> 21);                 // the product / 2^21, < 2^46
    const std::uint64_t below = low & ((1u << 21) - 1);             // and what it leaves
    const int t = shift - 21;                                       // 10 <= t <= 48
    const std::uint64_t quotient = whole >> t;
    const std::uint64_t remainder = whole & ((std::uint64_t{1} << t) - 1);
    const std::uint64_t half = std::uint64_t{1} << (t - 1);
    const bool above_half = remainder > half || (remainder == half && below != 0);
    const bool exactly_half = remainder == half && below == 0;
    return quotient + ((above_half || (exactly_half && (quotient & 1) != 0)) ? 1 : 0);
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
    // 2. Fixed-point text with five decimals, correctly rounded: the
    // hundred-thousandths split into the integer part and five decimals.
    const std::uint64_t scaled = hundred_thousandths(magnitude);
    const auto whole = static_cast<std::uint32_t>(scaled / 100000);
    const auto decimals = static_cast<std::uint32_t>(scaled % 100000);
    // 3. A value that rounds to zero is no longer negative.
    if (scaled == 0)
        negative = false;
    // 4-5. The field holds four digits before the point, or three and a
    // minus sign; more need asterisks.
    if (whole >= (negative ? 1000u : 10000u)) {
        std::memset(out, '*', field_width);
        return;
    }
    // 6. Right-justified: five decimals, the point, the integer part
    // without leading zeros (a single 0 below 1), the sign, blanks.
    out[9] = static_cast<char>('0' + decimals % 10);
    out[8] = static_cast<char>('0' + decimals / 10 % 10);
    out[7] = static_cast<char>('0' + decimals / 100 % 10);
    out[6] = static_cast<char>('0' + decimals / 1000 % 10);
    out[5] = static_cast<char>('0' + decimals / 10000);
    out[4] = '.';
    int pos = 3;
    std::uint32_t rest = whole;
    do {
        out[pos--] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        out[pos--] = '-';
    for (; pos >= 0; --pos)
        out[pos] = ' ';
}

} // namespace species_scores
