/*
 * Builds Problem values and turns them into the text the user reads. Each helper fixes the status
 * and passes zero for a line or column it does not have, which message() then leaves out.
 */
#include "system/problem.h"

#include <cstring>
#include <utility>

namespace species_scores {

std::string Problem::message() const
{
    std::string place = file;
    if (line > 0)
        place.append(":").append(std::to_string(line));
    if (line > 0 && column > 0)
        place.append(":").append(std::to_string(column));
    return place.empty() ? text : place.append(": ").append(text);
}

Problem bad_input(std::string text) { return Problem{ExitStatus::bad_input, {}, 0, 0, std::move(text)}; }

Problem bad_input(std::string file, std::string text)
{
    return Problem{ExitStatus::bad_input, std::move(file), 0, 0, std::move(text)};
}

Problem bad_input_at(std::string file, std::int64_t line, std::int64_t column, std::string text)
{
    return Problem{ExitStatus::bad_input, std::move(file), line, column, std::move(text)};
}

Problem run_failure(std::string file, std::string text)
{
    return Problem{ExitStatus::run_failed, std::move(file), 0, 0, std::move(text)};
}

Problem run_failure_at(std::string file, std::int64_t line, std::string text)
{
    return Problem{ExitStatus::run_failed, std::move(file), line, 0, std::move(text)};
}

Problem file_failure(const std::string& file, const std::string& what, int error_number)
{
    // The system's reason becomes part of the text, so message() puts the file name before both.
    return run_failure(file, what + ": " + std::strerror(error_number));
}

} // namespace species_scores
