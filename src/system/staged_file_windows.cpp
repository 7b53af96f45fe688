// Staging on Windows: a name of our own beside the target, created
// exclusively, and MoveFileExW, which replaces only when asked to.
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

std::error_code windows_error(DWORD error)
{
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return std::error_code(static_cast<int>(error), std::system_category());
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
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(path_of(name_).c_str(), path_of(target).c_str(), flags))
        return windows_error(::GetLastError());
    clear_pending(slot_);
    name_.clear();
    return {};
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

void remove_file(const std::string& utf8_name) { ::DeleteFileW(path_of(utf8_name).c_str()); }

} // namespace species_scores
