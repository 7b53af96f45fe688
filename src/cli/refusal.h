// Why a command-line run cannot go on, as a value: its exit status, the
// place at fault, and the text the user reads.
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

struct Refusal {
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
Refusal bad_input(std::string text);
Refusal bad_input(std::string file, std::string text);
Refusal bad_input_at(std::string file, std::int64_t line, std::int64_t column, std::string text);
// A run that cannot be done (a file, memory, a limit), status 1.
Refusal run_failure(std::string file, std::string text);
Refusal run_failure_at(std::string file, std::int64_t line, std::string text);
// A file that a system call failed on: "file: what: reason", status 1.
Refusal file_failure(const std::string& file, const std::string& what, int error_number);

} // namespace species_scores
