// A character source over a piece of text held elsewhere, such as one cell
// of a labelled table: the same peek and advance as the stream's character
// source, so the number scan runs unchanged on it.
#pragma once

#include <cstddef>
#include <string_view>

namespace species_scores {

class TextCursor {
public:
    static constexpr int end_of_input = -1;

    explicit TextCursor(std::string_view text) : text_(text) {}

    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : end_of_input; }
    void advance() { ++pos_; }
    bool at_end() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace species_scores
