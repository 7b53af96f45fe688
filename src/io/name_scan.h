// Scanning of one character value of a free-format read (a file name).
#pragma once

#include <cstdint>

#include "io/char_source.h"
#include "io/name_field.h"

namespace species_scores {

enum class NameScan {
    value,          // the value is in the field
    null,           // r* with nothing after it: the item keeps what it holds
    ended_in_quote, // the input ended inside a quoted value: the statement ends, the item keeps what it holds
};

// Scans a value starting at the current character, which is not a blank,
// a line end, a comma, a slash or the end of the input. A value of any
// length is read in constant memory: the field keeps its first 79
// characters (up to a NUL, which ends the text as it ends a C string).
NameScan scan_name(CharSource& in, NameField& out, std::int64_t& repeat);

} // namespace species_scores
