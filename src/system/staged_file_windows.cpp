// Staging on Windows: a name of our own beside the target, created
// exclusively, and MoveFileExW, which replaces only when asked to. A file
// replaced with --force is kept by a hard link beside it until the run
// stands.
#include "system/staged_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "system/pending_files.h"
#include "system/signals.h"
#include "system/utf8_files.h"
#include "system/last_error.h"

namespace species_scores {

namespace {

bool already_there(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

std::error_code windows_error(DWORD error)
{
    if (already_there(error))
        return std::make_error_code(std::errc::file_exists);
    return std::error_code(static_cast<int>(error), std::system_category());
}

// Keeps the file at the target under a name beside it (kept left empty
// when there is none). A hard link keeps it where it is, so the move that
// replaces it stays one step; on a file system without links, or for a
// link of the file system's own (which must come back as a link), it is
// moved aside (moved set), and the name is empty until the staged file is
// moved in.
DWORD keep_replaced(const std::string& target, const std::string& staged, std::string& kept, bool& moved)
{
    const std::wstring from = path_of(target).wstring();
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0; // a new file, or what the move itself refuses
    const bool linkable = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = kept_name(staged, attempt);
        const std::wstring to = path_of(name).wstring();
        if (linkable && ::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
            kept = name;
            return 0;
        }
        DWORD error = linkable ? ::GetLastError() : ERROR_NOT_SUPPORTED;
        if (error == ERROR_FILE_NOT_FOUND)
            return 0; // gone since: nothing to keep
        if (already_there(error))
            continue;
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            kept = name;
            moved = true;
            return 0;
        }
        error = ::GetLastError();
        if (!already_there(error))
            return error;
    }
    return ERROR_FILE_EXISTS;
}

} // namespace

std::error_code StagedFile::create(const std::string& target, bool, std::FILE*& stream)
{
    const int slot = free_pending_slot();
    if (slot < 0)
        return std::make_error_code(std::errc::too_many_files_open);
    const std::string stem = staged_name_stem(target);
    int fd = -1;
    int create_error = 0;
    for (unsigned attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        const std::string name = stem + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
        // Recorded only once it is ours: a name that exists may be
        // another run's file.
        StopSignalsHeld held;
        fd = ::_wopen(path_of(name).wstring().c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                      _S_IREAD | _S_IWRITE);
        create_error = errno;
        if (fd < 0) {
            if (create_error != EEXIST)
                break;
            continue;
        }
        if (!mark_pending(slot, name)) {
            ::_close(fd);
            ::DeleteFileW(path_of(name).wstring().c_str());
            return std::make_error_code(std::errc::filename_too_long);
        }
        name_ = name;
        slot_ = slot;
    }
    if (fd < 0)
        return std::error_code(create_error, std::generic_category());
    errno = 0;
    stream = ::_fdopen(fd, "wb");
    if (stream == nullptr) {
        const std::error_code error(last_error_number(), std::generic_category());
        ::_close(fd);
        remove();
        return error;
    }
    std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
    return {};
}

std::error_code StagedFile::place(const std::string& target, bool replace)
{
    std::string kept;
    bool moved = false;
    if (replace)
        if (const DWORD error = keep_replaced(target, name_, kept, moved))
            return windows_error(error);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(path_of(name_).c_str(), path_of(target).c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (moved)
            ::MoveFileExW(path_of(kept).c_str(), path_of(target).c_str(), MOVEFILE_WRITE_THROUGH);
        else if (!kept.empty())
            ::DeleteFileW(path_of(kept).c_str());
        return windows_error(error);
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
        ::DeleteFileW(path_of(target).c_str());
    else
        ::MoveFileExW(path_of(kept_).c_str(), path_of(target).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    kept_.clear();
    placed_ = false;
}

void StagedFile::settle()
{
    if (!kept_.empty())
        ::DeleteFileW(path_of(kept_).c_str());
    kept_.clear();
    placed_ = false;
}

void StagedFile::remove()
{
    if (name_.empty())
        return;
    ::DeleteFileW(path_of(name_).c_str());
    clear_pending(slot_);
    name_.clear();
}

std::error_code store_file(std::FILE* stream)
{
    errno = 0;
    if (::_commit(::_fileno(stream)) != 0)
        return std::error_code(last_error_number(), std::generic_category());
    return {};
}

} // namespace species_scores
