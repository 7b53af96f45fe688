// What went wrong in an input or output operation: a value handed up from
// the reader and the unit table to the one place that reports it.
#pragma once

#include <string>

namespace species_scores {

enum class IoMessage {
    end_of_file,                 // "end of file"
    system,                      // the platform's text for a system error
    null_file_name,              // "null file name"
    incomprehensible_list_input, // "incomprehensible list input"
    read_unexpected_character,   // "read unexpected character"
    new_file_exists,             // "'new' file exists"
};

struct IoError {
    const char* context = "";
    IoMessage message = IoMessage::end_of_file;
    int system_error = 0; // errno, for IoMessage::system

    bool operator==(const IoError& other) const;
};

// The first line of the fatal error report, without its line end:
// "context: message".
std::string describe(const IoError& error);

} // namespace species_scores
