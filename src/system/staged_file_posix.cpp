// Staging on POSIX: mkstemp beside the target, and a move that never
// replaces (renameat2's RENAME_NOREPLACE, or a hard link where the file
// system has no such rename). A file replaced with --force is kept by a
// hard link beside it until the run stands.
#include "system/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/pending_files.h"
#include "system/signals.h"
#include "system/last_error.h"

namespace species_scores {

namespace {

std::error_code last_error() { return std::error_code(last_error_number(), std::generic_category()); }

int move_without_replacing(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

// Moves a file to a name no other run makes: free, unless a run that was
// killed left it behind.
int move_aside(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    struct stat there;
    if (::lstat(to, &there) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

// Keeps the regular file at the target under a name beside it (kept left
// empty when there is none). A hard link keeps it where it is, so the
// rename that replaces it stays one step; on a file system without links
// it is moved aside (moved set), and the name is empty until the staged
// file is moved in.
int keep_replaced(const std::string& target, const std::string& staged, std::string& kept, bool& moved)
{
    struct stat replaced;
    if (::lstat(target.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode))
        return 0; // a new file, or what the rename itself refuses
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = kept_name(staged, attempt);
        if (::link(target.c_str(), name.c_str()) == 0) {
            kept = name;
            return 0;
        }
        if (errno == ENOENT)
            return 0; // gone since: nothing to keep
        if (errno == EEXIST)
            continue;
        const int error = move_aside(target.c_str(), name.c_str());
        if (error == EEXIST)
            continue;
        if (error == 0) {
            kept = name;
            moved = true;
        }
        return error;
    }
    return EEXIST;
}

} // namespace

std::error_code StagedFile::create(const std::string& target, bool keep_permissions, std::FILE*& stream)
{
    std::string name = staged_name_stem(target) + "XXXXXX";
    const int slot = free_pending_slot();
    if (slot < 0)
        return std::make_error_code(std::errc::too_many_files_open);
    int fd = -1;
    int create_error = 0;
    {
        // Known to the handler from the moment it exists.
        StopSignalsHeld held;
        fd = ::mkstemp(name.data());
        create_error = errno;
        if (fd >= 0 && !mark_pending(slot, name)) {
            ::close(fd);
            ::unlink(name.c_str());
            return std::make_error_code(std::errc::filename_too_long);
        }
    }
    if (fd < 0)
        return std::error_code(create_error, std::generic_category());
    name_ = name;
    slot_ = slot;
    // The permissions of the file it replaces, or those a new file gets,
    // not those of a private temporary.
    struct stat replaced;
    if (keep_permissions && ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        ::fchmod(fd, replaced.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    errno = 0;
    stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const std::error_code error = last_error();
        ::close(fd);
        remove();
        return error;
    }
    std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
    return {};
}

std::error_code StagedFile::place(const std::string& target, bool replace)
{
    std::string kept;
    if (!replace) {
        if (const int error = move_without_replacing(name_.c_str(), target.c_str()))
            return std::error_code(error, std::generic_category());
    } else {
        bool moved = false;
        if (const int error = keep_replaced(target, name_, kept, moved))
            return std::error_code(error, std::generic_category());
        if (::rename(name_.c_str(), target.c_str()) != 0) {
            const std::error_code error = last_error();
            if (moved)
                ::rename(kept.c_str(), target.c_str());
            else if (!kept.empty())
                ::unlink(kept.c_str());
            return error;
        }
    }
    clear_pending(slot_);
    name_.clear();
    kept_ = kept;
    placed_ = true;
    return {};
}

void StagedFile::take_back(const std::string& target)
{
    if (!placed_)
        return;
    // A kept file that cannot be moved back stays under its own name
    // rather than be lost.
    if (kept_.empty())
        ::unlink(target.c_str());
    else
        ::rename(kept_.c_str(), target.c_str());
    kept_.clear();
    placed_ = false;
}

void StagedFile::settle()
{
    if (!kept_.empty())
        ::unlink(kept_.c_str());
    kept_.clear();
    placed_ = false;
}

void StagedFile::remove()
{
    if (name_.empty())
        return;
    ::unlink(name_.c_str());
    clear_pending(slot_);
    name_.clear();
}

std::error_code store_file(std::FILE* stream)
{
    // A file system that cannot sync (a pipe's, a read-only one's) has
    // nothing more to store.
    if (::fsync(::fileno(stream)) != 0 && errno != EINVAL && errno != EROFS)
        return last_error();
    return {};
}

} // namespace species_scores
