// The lines of a table file, read in blocks of fixed size (never the whole
// file at once): each line without its line end, a CR before the LF
// dropped, and a line feed always readable just after the line, so that a
// number scan over the line can stop without a bound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace species_scores {

class LineReader {
public:
    // Reads from a stream that stays owned by the caller.
    explicit LineReader(std::FILE* stream);
    // Reads the lines of a text (for tests).
    explicit LineReader(std::string_view text);

    // The next line, false at the end of the input or on a read failure.
    bool next(std::string_view& line);
    // The number of the line last returned, from 1.
    std::int64_t line_number() const { return line_number_; }
    // The system error of a failed read, 0 when none.
    int error() const { return error_; }

private:
    bool fill();

    static constexpr std::size_t block_size = 64 * 1024;

    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buf_;
    std::size_t capacity_ = 0; // room for characters; two more bytes follow
    std::size_t begin_ = 0;    // the first character not yet returned
    std::size_t end_ = 0;      // the end of the characters read
    bool ended_ = false;
    int error_ = 0;
    std::int64_t line_number_ = 0;
};

} // namespace species_scores
