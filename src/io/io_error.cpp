/*
 * Compares I/O errors and turns them into report text, using the platform's wording for system
 * errors.
 */
#include "io/io_error.h"

#include <cstring>

namespace species_scores {

bool IoError::operator==(const IoError& other) const
{
    // Contexts are compared as text, since equal ones may have different addresses, and must not
    // be null. The system error number counts only for system messages, where it selects the text.
    return std::strcmp(context, other.context) == 0 && message == other.message &&
           (message != IoMessage::system || system_error == other.system_error);
}

std::string describe(const IoError& error)
{
    std::string line = error.context;
    line += ": ";
    switch (error.message) {
    case IoMessage::end_of_file: line += "end of file"; break;
    case IoMessage::system: line += std::strerror(error.system_error); break;
    case IoMessage::null_file_name: line += "null file name"; break;
    case IoMessage::incomprehensible_list_input: line += "incomprehensible list input"; break;
    case IoMessage::read_unexpected_character: line += "read unexpected character"; break;
    case IoMessage::new_file_exists: line += "'new' file exists"; break;
    }
    return line;
}

} // namespace species_scores
