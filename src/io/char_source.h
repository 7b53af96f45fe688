// The character source of a free-format read: the characters of one unit's
// input, taken through a buffer, with the line end made uniform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace species_scores {

class CharSource {
public:
    static constexpr int end_of_input = -1;

    // How a stream is refilled. A console answer is taken a line at a time
    // so that the program never waits for more than the user has typed;
    // a file is taken in large blocks.
    enum class Refill { lines, blocks };

    // Reads the characters of a string (for tests).
    explicit CharSource(std::string_view text);
    // Reads from a stream that stays owned by the caller.
    CharSource(std::FILE* stream, Refill refill);

    CharSource(const CharSource&) = delete;
    CharSource& operator=(const CharSource&) = delete;

    // The current character (0..255), or end_of_input once the input has
    // ended or failed. A carriage return directly before a line feed is
    // never seen: the pair reads as one line feed.
    int peek()
    {
        if (pos_ < len_)
            return static_cast<unsigned char>(buf_[pos_]);
        return refill();
    }
    void advance() { ++pos_; }

    // Skips the rest of the current line, its line end included.
    void skip_line();
    // Skips blanks and tabs; returns the character after them.
    int skip_blanks();

    // The end mark: the input was seen to end (or to fail).
    bool at_end() const { return end_seen_; }
    // The system error of a failed stream, 0 when the stream has not failed.
    int error() const { return error_; }

    // The characters in the buffer from the current position on, without
    // reading more; empty only when peek() would refill. A NUL always
    // follows them, and eight bytes from any position up to their end can
    // be read, so that a scan over them can stop without a bound.
    std::string_view buffered() const { return {buf_ + pos_, len_ - pos_}; }
    void advance_by(std::size_t count) { pos_ += count; }

private:
    int refill();
    std::size_t fill_from_stream(std::size_t from);

    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr std::size_t slack = 16; // readable bytes past the buffered characters

    std::FILE* stream_ = nullptr;
    Refill mode_ = Refill::blocks;
    std::unique_ptr<char[]> storage_;
    const char* buf_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool held_cr_ = false; // a carriage return at the end of a block waits for the next block
    bool ended_ = false;    // the stream has delivered its last character
    bool end_seen_ = false; // a peek has met the end of the input
    int error_ = 0;
};

} // namespace species_scores
