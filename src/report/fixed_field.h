// The ten-character fixed-point field with five decimals.
#pragma once

#include <cstddef>

namespace species_scores {

inline constexpr std::size_t field_width = 10;

// Writes the field of a value into out[0..9]: right-justified, five
// decimals, a single 0 before the point of a value below 1, no minus sign
// before 0.00000, ten asterisks when the value does not fit, never an
// exponent. A value that is not a finite number shows as NaN, Inf or -Inf.
void render_field(double value, char* out);

} // namespace species_scores
