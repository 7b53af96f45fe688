// The output file of the command line: written whole to a temporary file
// beside it and moved into place only when complete, never replacing a
// file without --force; "-" is standard output. An interrupt or a failure
// leaves nothing behind.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace species_scores {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses an output name that cannot be used (an existing file without
    // force, a folder): the message, or nothing when the name will do.
    static std::optional<std::string> check(const std::string& path, bool force);

    // Starts the output: the temporary file, or standard output for "-".
    std::optional<std::string> open(const std::string& path, bool force);
    std::FILE* stream() const { return stream_; }
    // Stores the output and moves it into place; the message on failure,
    // with the temporary file removed. write_error is the error of a line
    // that was not stored, 0 if none.
    std::optional<std::string> commit(int write_error);
    // The two steps of commit, for runs with more than one output: store
    // every output first, then move each into place. From the first move
    // on, an interrupt waits for the exit.
    std::optional<std::string> finish(int write_error);
    std::optional<std::string> place();
    // Removes an output placed without force, when a later one failed.
    void withdraw();
    // Removes the temporary file, if one is open.
    void discard();

private:
    // Forces what the file holds onto the disk: 0, or the system error.
    static int store(std::FILE* stream);
    // Removes the temporary file and tells the interrupt handler so.
    void remove_temporary();

    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool force_ = false;
    bool placed_ = false;
    int slot_ = -1; // the interrupt handler's record of the temporary file
};

// An interrupt or termination request removes the temporary file of the
// run, writes its line ("Interrupt" or "Killed") and ends with status 1.
// A broken pipe and a file-size limit make writes fail instead of ending
// the run.
void install_command_line_signals();

} // namespace species_scores
