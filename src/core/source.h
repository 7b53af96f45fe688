// Where the fitted site scores come from: it decides how the correlations
// are rescaled into species scores.
#pragma once

#include <cstdint>
#include <optional>

namespace species_scores {

enum class Source {
    rda = 1,     // a standard RDA
    canoco3 = 2, // Canoco 3.1, scaling -1 or -2
    canoco4 = 3, // Canoco 4, no post-transformation
};

// The source of a menu answer 1..3, nothing for any other answer.
constexpr std::optional<Source> source_from_answer(std::int32_t answer)
{
    if (answer < 1 || answer > 3)
        return std::nullopt;
    return static_cast<Source>(answer);
}

} // namespace species_scores
