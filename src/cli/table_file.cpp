/*
 * Positions a C stream by 64-bit byte offsets, through the calls each platform has for them, since
 * plain fseek and ftell take a long, which can be 32 bits. The seeks return true on success; tell
 * gives -1 on failure.
 */
#include "cli/table_file.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace species_scores {

#if defined(_WIN32)
bool seek_to(std::FILE* stream, std::int64_t offset) { return _fseeki64(stream, offset, SEEK_SET) == 0; }
bool seek_to_end(std::FILE* stream) { return _fseeki64(stream, 0, SEEK_END) == 0; }
std::int64_t tell(std::FILE* stream) { return _ftelli64(stream); }
#else
bool seek_to(std::FILE* stream, std::int64_t offset) { return ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }
bool seek_to_end(std::FILE* stream) { return ::fseeko(stream, 0, SEEK_END) == 0; }
std::int64_t tell(std::FILE* stream) { return static_cast<std::int64_t>(::ftello(stream)); }
#endif

} // namespace species_scores
