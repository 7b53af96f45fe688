// The layouts of the species score file: how many fixed-point fields a
// line holds, and the format text that a failure report names.
#pragma once

#include <cstdint>
#include <optional>

namespace species_scores {

enum class Layout {
    line_per_species = 1, // a whole record on one line
    eight_per_line = 2,   // eight scores a line
};

constexpr std::int32_t fields_per_line(Layout layout) { return layout == Layout::line_per_species ? 1000 : 8; }
constexpr const char* format_text(Layout layout)
{
    return layout == Layout::line_per_species ? "(1000f10.5)" : "(8f10.5)";
}

// The layout of a menu answer 1..2, nothing for any other answer.
constexpr std::optional<Layout> layout_from_answer(std::int32_t answer)
{
    if (answer < 1 || answer > 2)
        return std::nullopt;
    return static_cast<Layout>(answer);
}

} // namespace species_scores
