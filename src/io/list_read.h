// One free-format read statement: a list of items taken in order from a
// character source, with null values, slashes and repeat counts, ending by
// discarding the rest of the line on which it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "io/char_source.h"
#include "io/io_error.h"
#include "io/name_field.h"

namespace species_scores {

// An item of a read statement: a count, a double or a file name field.
using ReadItem = std::variant<std::int32_t*, double*, NameField*>;

// Reads one statement. On failure the items already served hold their new
// values and the error says what went wrong; the source is left where the
// failure was found.
std::optional<IoError> read_statement(CharSource& in, std::span<const ReadItem> items);

// Reads one statement of `count` double items stored `stride` elements
// apart from `first` (a row of a column-major table).
std::optional<IoError> read_doubles(CharSource& in, double* first, std::ptrdiff_t stride, std::int32_t count);

} // namespace species_scores
