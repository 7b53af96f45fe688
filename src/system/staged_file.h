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
    // set, failing with file_exists otherwise. A regular file it replaces
    // is kept whole under a name of its own beside it, until take_back
    // puts it back or settle lets it go.
    std::error_code place(const std::string& target, bool replace);
    // Once placed, undoes the move: the file it replaced is back, or the
    // target gone where it replaced nothing.
    void take_back(const std::string& target);
    // Once placed, lets the file it replaced go: the run stands.
    void settle();
    // Removes it, if it has not been placed.
    void remove();
    bool exists() const { return !name_.empty(); }

private:
    std::string name_;
    std::string kept_; // the file it replaced, while it may be put back
    bool placed_ = false;
    int slot_ = -1;
};

// The start of a staged file's name: the target's folder and ".name.".
std::string staged_name_stem(const std::string& target);

// The name the replaced file is kept under while it may be put back:
// the staged file's name, which is ours, and a mark.
std::string kept_name(const std::string& staged, int attempt);

// Forces what the stream holds onto the disk (a file system that cannot
// is done).
std::error_code store_file(std::FILE* stream);

} // namespace species_scores
