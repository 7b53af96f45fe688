#include "system/staged_file.h"

#include <filesystem>

namespace species_scores {

std::string staged_name_stem(const std::string& target)
{
    // Windows takes either slash between folders.
    const char* separators = std::filesystem::path::preferred_separator == '/' ? "/" : "/\\";
    const std::size_t slash = target.find_last_of(separators);
    if (slash == std::string::npos)
        return "./." + target + ".";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".";
}

std::string kept_name(const std::string& staged, int attempt)
{
    // No staged name has a '~' after its last dot, so this is never
    // another run's temporary file.
    return staged + "~" + (attempt == 0 ? std::string() : std::to_string(attempt));
}

} // namespace species_scores
