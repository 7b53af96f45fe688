// The bytes of a file as they are, or inflated where they are gzip
// (bgzip's blocks are gzip members one after another: every member is
// read), and the lines of such bytes. Shared by the genotype readers.
// bgzip's blocks, which say their own sizes, are inflated a run at a time
// on several threads; plain gzip is one stream, inflated as it is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genome/genotype_reader.h"

namespace species_scores {

class ByteSource {
public:
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Opens the file; with `inflate_gzip`, data that begins as gzip does is
    // inflated as it is read, bgzip's blocks on up to `threads` threads,
    // each thread given at least `bytes_per_thread` compressed bytes (0:
    // the source's own measure; tests lower it).
    static std::optional<GenotypeProblem> open(const std::string& path, const std::string& display_name,
                                               bool inflate_gzip, std::unique_ptr<ByteSource>& source,
                                               int threads = 1, std::int64_t bytes_per_thread = 0);

    // Up to `size` bytes into `out`: 0 at the end or on a failure.
    std::size_t read(char* out, std::size_t size);
    const std::optional<GenotypeProblem>& failure() const { return failure_; }
    bool compressed() const { return stream_ != nullptr; }
    // Whether the data is still read as bgzip's blocks, on several threads:
    // from the first place where it is not what they should be, it is read
    // as one stream, which says what is wrong there.
    bool in_blocks() const { return blocks_ != nullptr; }

private:
    struct Inflater;
    struct Blocks;
    ByteSource() = default;
    std::size_t read_compressed(char* out, std::size_t size);
    std::size_t fill_input();
    std::size_t read_blocks(char* out, std::size_t size);
    bool inflate_blocks();
    void read_as_stream_from(std::int64_t offset);

    std::string display_name_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Inflater> stream_;
    std::unique_ptr<Blocks> blocks_;
    std::optional<GenotypeProblem> failure_;
};

// Lines without their line end (a CR before the LF dropped), in blocks,
// never the whole file: a line stays valid until the next call.
class LineSource {
public:
    explicit LineSource(ByteSource& bytes) : bytes_(bytes) {}

    bool next(std::string_view& line);
    std::int64_t line_number() const { return line_number_; }
    // The offset of the last line's first byte in the bytes as read
    // (inflated where they were compressed).
    std::int64_t line_offset() const { return line_offset_; }

private:
    bool fill();

    ByteSource& bytes_;
    std::vector<char> buf_ = std::vector<char>(std::size_t{1} << 16);
    std::size_t begin_ = 0, end_ = 0;
    bool ended_ = false;
    std::int64_t discarded_ = 0;
    std::int64_t line_number_ = 0;
    std::int64_t line_offset_ = 0;
};

// The fields of a line between blanks (spaces and tabs).
void split_blanks(std::string_view line, std::vector<std::string_view>& fields);
// A whole number of the field, or none.
std::optional<std::int64_t> whole_number(std::string_view field);
struct LineStart {
    std::int64_t offset = 0; // of its first byte
    std::int64_t number = 0; // from 1
};
// The lines of a plain file that hold more than blanks (the readers pass
// over the others), counted, and where each begins when `starts` is not
// null; a read failure as a problem.
std::optional<GenotypeProblem> count_lines(const std::string& path, const std::string& display_name,
                                           std::int64_t& lines, std::vector<LineStart>* starts);
// Whether the line holds only blanks (spaces, tabs, a CR).
bool is_blank(std::string_view line);

GenotypeProblem genotype_refusal(std::string file, std::string text);
GenotypeProblem genotype_refusal_at(std::string file, std::int64_t line, std::string text);
GenotypeProblem genotype_read_failure(const std::string& file, const std::string& what, int error_number);

} // namespace species_scores
