// The seed of the permutation tests as its user writes it, one rule for
// every front end: the command line's --seed and the R package's seed =
// read it the same way, so a seed that one refuses the other refuses too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace species_scores {

// A whole number from 0 to 18446744073709551615 (2^64 - 1) in decimal
// digits and nothing else: no sign, no blank, no fraction, no exponent.
// Nothing when the text is not one, or is past the largest.
std::optional<std::uint64_t> seed_from_text(std::string_view text);

} // namespace species_scores
