// Offsets through the run-time's 64-bit calls: Windows' long is 32 bits.
#include "system/large_files.h"

namespace species_scores {

bool seek_to(std::FILE* stream, std::int64_t offset) { return _fseeki64(stream, offset, SEEK_SET) == 0; }
bool seek_to_end(std::FILE* stream) { return _fseeki64(stream, 0, SEEK_END) == 0; }
std::int64_t tell(std::FILE* stream) { return _ftelli64(stream); }

} // namespace species_scores
