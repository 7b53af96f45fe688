#include "job/seed.h"

#include <charconv>
#include <system_error>

namespace species_scores {

std::optional<std::uint64_t> seed_from_text(std::string_view text)
{
    // from_chars into an unsigned type takes neither sign nor blank nor
    // base prefix, and tells an overflow; all that is left to refuse is
    // an empty text and a text with more after the digits.
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace species_scores
