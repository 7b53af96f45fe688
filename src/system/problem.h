// Why a run cannot go on, as a value, from every layer up to the front
// ends: its class (the command line's exit status), the place at fault,
// and the text the user reads. The command line prints it as one line;
// a binding raises it as its language's error.
#pragma once

#include <cstdint>
#include <string>

namespace species_scores {

enum class ExitStatus : int {
    success = 0,
    run_failed = 1, // a file that cannot be read or written, memory short, a table beyond its room
    bad_input = 2, // a bad option, a table that is not as it must be
};

inline int exit_code(ExitStatus status) { return static_cast<int>(status); }

struct Problem {
    ExitStatus status = ExitStatus::bad_input;
    std::string file; // as the user named it; empty when no file is at fault
    std::int64_t line = 0; // 0: no one line
    std::int64_t column = 0; // 0: no one column
    std::string text;

    // "file:line:column: text", leaving out what is not known.
    std::string message() const;
};

// A bad option or table: no file at fault, a whole file, or a place in
// one (column 0: the whole line).
Problem bad_input(std::string text);
Problem bad_input(std::string file, std::string text);
Problem bad_input_at(std::string file, std::int64_t line, std::int64_t column, std::string text);
// A run that cannot be done (a file, memory, a limit), status 1.
Problem run_failure(std::string file, std::string text);
Problem run_failure_at(std::string file, std::int64_t line, std::string text);
// A file that a system call failed on: "file: what: reason", status 1.
Problem file_failure(const std::string& file, const std::string& what, int error_number);

} // namespace species_scores
