// Tables that are not UTF-8 text with LF or CR LF line ends: UTF-16 with
// a byte-order mark (a spreadsheet's "Unicode Text") and old Macintosh
// files whose lines end in a CR alone. They are converted into a copy,
// which is then read like any other table, line numbers unchanged.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace species_scores {

// Whether a text, from its first bytes, must be converted.
bool needs_conversion(std::string_view head);

struct ConversionFailure {
    int error = 0;       // a system error of reading or writing, or 0
    std::string what;    // else what is wrong with the text
    std::int64_t line = 0;
};

// Copies the text whose first bytes are `head` and whose rest is still in
// `in` to `out`, as UTF-8 with its lone CRs made LFs when its first line
// ends in one.
std::optional<ConversionFailure> copy_converted(std::string_view head, std::FILE* in, std::FILE* out);

} // namespace species_scores
