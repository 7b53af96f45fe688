// Moving about in a large file, with offsets beyond what a long holds
// where the system's long is narrow.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace species_scores {

bool seek_to(std::FILE* stream, std::int64_t offset);
bool seek_to_end(std::FILE* stream);
std::int64_t tell(std::FILE* stream);

} // namespace species_scores
