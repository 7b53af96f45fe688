// The 79-character file name field that every file-name answer fills.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace species_scores {

struct NameField {
    static constexpr std::size_t width = 79;
    std::array<char, width> chars;

    NameField() { chars.fill(' '); }
    explicit NameField(std::string_view text)
    {
        chars.fill(' ');
        text.copy(chars.data(), width);
    }

    std::string_view view() const { return {chars.data(), width}; }
    // The name a file is connected under: the field without trailing blanks.
    std::string_view trimmed() const
    {
        std::string_view v = view();
        const std::size_t last = v.find_last_not_of(' ');
        return last == std::string_view::npos ? std::string_view{} : v.substr(0, last + 1);
    }
    bool operator==(const NameField&) const = default;
};

} // namespace species_scores
