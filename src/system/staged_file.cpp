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

} // namespace species_scores
