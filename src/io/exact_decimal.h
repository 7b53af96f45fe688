// The exact conversion of a short decimal: a mantissa of at most 2^53 and
// a power of ten of at most 10^22 are both exact doubles, so one
// multiplication or division gives the correctly rounded value, the same
// one that the platform's general conversion gives.
#pragma once

#include <cstdint>
#include <cstring>

namespace species_scores {

inline constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int max_exact_power = 22;
// Integers up to this bound are exact doubles.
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

// Whether mantissa x 10^exponent can take the exact road.
inline bool is_exact_decimal(std::uint64_t mantissa, std::int64_t exponent)
{
    return mantissa <= exact_mantissa_bound && exponent >= -max_exact_power && exponent <= max_exact_power;
}

// The value of [-] mantissa x 10^exponent, for is_exact_decimal operands,
// rounded once. A zero never carries a sign: -0 reads as +0.
inline double exact_decimal(bool negative, std::uint64_t mantissa, std::int64_t exponent)
{
    const double m = exact_double(mantissa);
    const double magnitude = exponent < 0 ? m / powers_of_ten[-exponent] : m * powers_of_ten[exponent];
    return negative && mantissa != 0 ? -magnitude : magnitude;
}

} // namespace species_scores
