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
    std::optional<long long> file_size_limit;     // RLIMIT_FSIZE in bytes, SIGXFSZ at its default
    bool ignore_interrupt = false;                // start with SIGINT ignored
    std::optional<long long> address_space_limit; // RLIMIT_AS in bytes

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

// A program that runs while the test talks to it: standard input is a pipe
// that the test writes to, standard output and error are captured.
class LiveProcess {
public:
    LiveProcess(const std::vector<std::string>& argv, const RunOptions& options);
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    void write(const std::string& text);
    // Returns once the program has taken everything written and sleeps,
    // waiting for more input (false if that does not happen in 10 s).
    bool wait_until_waiting_for_input();
    void send(int signal);
    void close_input();
    RunResult wait();

private:
    int pid_ = -1;
    int input_ = -1;
    std::string out_path_, err_path_;
};

} // namespace test_support
