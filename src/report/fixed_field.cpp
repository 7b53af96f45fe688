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
    // Up when above the half, or at the half exactly with an odd quotient
    // (ties to even); worked out without jumps, the values' signs and
    // digits being as good as random.
    const std::uint64_t above = static_cast<std::uint64_t>(remainder > half) |
                                (static_cast<std::uint64_t>(remainder == half) & static_cast<std::uint64_t>(below != 0));
    const std::uint64_t tie_to_odd = static_cast<std::uint64_t>(remainder == half) &
                                     static_cast<std::uint64_t>(below == 0) & (quotient & 1);
    return quotient + (above | tie_to_odd);
}

// Two digits of 0..99.
void put_pair(char* at, std::uint32_t pair)
{
    static constexpr char table[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    std::memcpy(at, table + 2 * pair, 2);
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
    const auto decimals = static_cast<std::uint32_t>(scaled - std::uint64_t{whole} * 100000);
    // 3. A value that rounds to zero is no longer negative.
    negative = negative && scaled != 0;
    // 4-5. The field holds four digits before the point, or three and a
    // minus sign; more need asterisks.
    if (whole >= (negative ? 1000u : 10000u)) {
        std::memset(out, '*', field_width);
        return;
    }
    // 6. Right-justified: the integer part without leading zeros (a single
    // 0 below 1), the point, five decimals; the sign and blanks before.
    put_pair(out, whole / 100);
    put_pair(out + 2, whole % 100);
    out[4] = '.';
    out[5] = static_cast<char>('0' + decimals / 10000);
    put_pair(out + 6, decimals / 100 % 100);
    put_pair(out + 8, decimals % 100);
    // The leading zeros of the integer part become blanks, the last blank
    // the minus sign.
    const int integer_digits = 1 + (whole >= 10) + (whole >= 100) + (whole >= 1000);
    const int blanks = 4 - integer_digits;
    for (int i = 0; i < 3; ++i)
        out[i] = i < blanks ? ' ' : out[i];
    const int sign_at = blanks > 0 ? blanks - 1 : 0; // a negative value always leaves a blank
    out[sign_at] = negative ? '-' : out[sign_at];
}

} // namespace species_scores
