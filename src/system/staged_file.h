// A file written beside its target under a name of its own and moved onto
// the target only when complete. Until it is moved or removed, a stop
// signal removes it.
#pragma once

#include <cstdio>
#include <string>
#include <system_error>

namespace species_scores {

class StagedFile {
public:
    // Creates it in the target's folder and opens it for writing. It gets
    // the target's permission bits when keep_permissions is set and the
    // target is a regular file, those a new file gets otherwise.
    std::error_code create(const std::string& target, bool keep_permissions, std::FILE*& stream);
    // Moves it onto the target: replacing what is there when replace is
    // set, failing with file_exists otherwise.
    std::error_code place(const std::string& target, bool replace);
    // Removes it, if it has not been placed.
    void remove();
    bool exists() const { return !name_.empty(); }

private:
    std::string name_;
    int slot_ = -1;
};

// The start of a staged file's name: the target's folder and ".name.".
std::string staged_name_stem(const std::string& target);

// Forces what the stream holds onto the disk (a file system that cannot
// is done).
std::error_code store_file(std::FILE* stream);

// Removes a file by name (a placed output that a later failure takes back).
void remove_file(const std::string& utf8_name);

} // namespace species_scores
