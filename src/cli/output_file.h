// The output file of the command line: written whole to a temporary file
// beside it and moved into place only when complete, never replacing a
// file without --force; "-" is standard output. An interrupt or a failure
// leaves nothing behind. An existing output that is not a regular file (a
// device, a FIFO, a terminal) is never replaced: what it gets is held in
// an anonymous temporary file and written to it once every regular output
// is in place. With --force a symbolic link's target is replaced, keeping
// its permission bits, or created where the link points to nothing. Until
// the run stands, a file replaced is kept, so that a failure after it was
// placed can put it back.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "system/problem.h"
#include "system/staged_file.h"

namespace species_scores {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses an output name that cannot be used (an existing file without
    // force, a folder), or gives nothing when the name will do.
    static std::optional<Problem> check(const std::string& path, bool force);
    // Whether two names are the same file, by any path: the same file
    // when both exist, the same folder and name otherwise.
    static bool same_file(const std::string& a, const std::string& b);
    // A file the command line names: its option, and its path (empty:
    // not given).
    using Named = std::pair<const char*, const std::string*>;
    // Refuses output o (given) when it names the same file as an input or
    // as an output before it.
    static std::optional<Problem> check_distinct(std::span<const Named> outputs, std::size_t o,
                                                 std::span<const Named> inputs);

    // Starts the output: the temporary file, or standard output for "-".
    std::optional<Problem> open(const std::string& path, bool force);
    std::FILE* stream() const { return stream_; }
    // Writes the whole text; a failure is kept for finish to report.
    void write(std::string_view text);
    // Keeps the system error of a line that a sink writing to stream()
    // could not store (0: none), for finish to report.
    void note_write_error(int error)
    {
        if (write_error_ == 0)
            write_error_ = error;
    }
    // The three steps of committing an output (RunOutputs takes every
    // output of a run through each in turn): store it, with the temporary
    // file removed on a failure; move it into place; write it to what is
    // not a regular file. From the first move on, an interrupt waits for
    // the exit.
    std::optional<Problem> finish();
    std::optional<Problem> place();
    std::optional<Problem> deliver();
    // Then one of two ends for an output placed: withdraw, when a later
    // step of the run failed, puts back the file it replaced or removes
    // it where it replaced nothing; settle, once every step is done, lets
    // the replaced file go.
    void withdraw();
    void settle();
    // Removes the temporary file, if one is open.
    void discard();

private:
    std::string path_;   // as the user named it
    std::string target_; // the file replaced: a link's target
    StagedFile staged_;
    bool direct_ = false;
    std::FILE* stream_ = nullptr;
    bool force_ = false;
    int write_error_ = 0;
};

} // namespace species_scores
