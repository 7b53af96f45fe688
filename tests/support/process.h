// Runs a program with given standard input and captures what it wrote.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
    std::string input;                            // standard input, whole
    std::string directory;                        // working directory, "" for the current one
    std::optional<long long> file_size_limit;     // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    bool ignore_interrupt = false;                // start with SIGINT ignored

    static RunOptions with_input(std::string text)
    {
        RunOptions options;
        options.input = std::move(text);
        return options;
    }
};

struct RunResult {
    std::string out;
    std::string err;
    int exit_code = -1; // when the program exited
    int signal = 0;     // when a signal ended it

    bool aborted() const;
};

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options);

} // namespace test_support
