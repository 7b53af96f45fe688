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
    // Reads from a stream that stays owned by the caller: at most `limit`
    // bytes of it when limit is not negative, the first line numbered
    // lines_before + 1.
    explicit LineReader(std::FILE* stream, std::int64_t limit = -1, std::int64_t lines_before = 0);
    // Reads the lines of a text (for tests).
    explicit LineReader(std::string_view text);

    // The next line, false at the end of the input or on a read failure.
    bool next(std::string_view& line);
    // The number of the line last returned, from 1.
    std::int64_t line_number() const { return line_number_; }
    // The bytes of the input up to the end of the line last returned,
    // its line end included.
    std::int64_t offset() const;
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
    std::int64_t limit_ = -1;
    std::int64_t read_ = 0;      // bytes read from the stream
    std::int64_t discarded_ = 0; // bytes moved out of the buffer
    int error_ = 0;
    std::int64_t line_number_ = 0;
};

} // namespace species_scores
