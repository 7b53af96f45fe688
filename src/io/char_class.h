// The character classes of the free-format reader, in one place: what
// separates values, what a number is made of, and the bound that holds a
// repeat count far beyond any statement.
#pragma once

#include <cstdint>

namespace species_scores {

// Blanks and tabs: skipped around values, never part of an unquoted one.
constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
// What may stand between two values: blanks, a line end, a comma; a slash
// ends the statement.
constexpr bool is_separator(int c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }
// Skipped before a value: blanks and line ends.
constexpr bool is_space(int c) { return is_blank(c) || c == '\n'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_sign(int c) { return c == '+' || c == '-'; }
constexpr bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// A repeat count is held at this bound: no statement has that many items,
// and the arithmetic on it cannot overflow.
inline constexpr std::int64_t repeat_bound = std::int64_t{1} << 40;

} // namespace species_scores
