// The error of a C library call that failed: errno, or EIO where the call
// failed without setting it (a short fwrite may).
#pragma once

#include <cerrno>

namespace species_scores {

inline int last_error_number() { return errno != 0 ? errno : EIO; }

} // namespace species_scores
