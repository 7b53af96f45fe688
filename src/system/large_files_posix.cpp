// Offsets as off_t, which is 64 bits wide with the build's large-file
// setting even where long is not.
#include "system/large_files.h"

#include <sys/types.h>

namespace species_scores {

bool seek_to(std::FILE* stream, std::int64_t offset) { return ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }
bool seek_to_end(std::FILE* stream) { return ::fseeko(stream, 0, SEEK_END) == 0; }
std::int64_t tell(std::FILE* stream) { return static_cast<std::int64_t>(::ftello(stream)); }

} // namespace species_scores
