// The Windows pieces of the command line's output: the temporary file,
// the move into place that never replaces (MoveFileExW without
// MOVEFILE_REPLACE_EXISTING), and the clean-up on an interrupt.
#include "cli/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "io/utf8_files.h"

namespace species_scores {

namespace {

// The temporary files that an interrupt must remove: one slot for each
// output of a run.
constexpr int slots = 2;
// An interrupt is handled on another thread, so each path sits in a fixed buffer that is filled
// before its flag is set: whoever sees the flag true finds a whole, terminated name.
wchar_t pending_path[slots][MAX_PATH * 4];
std::atomic<bool> pending[slots];

void say(const char* line) { (void)::_write(2, line, static_cast<unsigned>(std::strlen(line))); }

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    for (int slot = 0; slot < slots; ++slot)
        if (pending[slot].load())
            ::DeleteFileW(pending_path[slot]);
    // _exit runs no destructors and flushes no stdio buffers, so the message goes straight to
    // descriptor 2 by _write.
    say(event == CTRL_CLOSE_EVENT ? "Killed\n" : "Interrupt\n");
    ::_exit(1);
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failed(const std::string& path, const char* what, const std::string& reason)
{
    return path + ": " + what + ": " + reason;
}

std::string system_reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string exists_message(const std::string& path) { return path + ": exists; use --force to replace it"; }

} // namespace

std::optional<std::string> OutputFile::create_temporary()
{
    const std::string& path = target_;
    slot_ = 0;
    while (slot_ < slots && pending[slot_].load())
        ++slot_;
    if (slot_ == slots)
        return path + ": too many outputs at once";
    // A name of our own beside the output, created exclusively.
    const std::string stem = folder_of(path) + "/." + base_of(path) + ".";
    int fd = -1;
    int create_error = 0;
    for (unsigned attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        // For runs/out.csv in process 4120 the first try is runs/.out.csv.4120-0; a name already
        // taken moves on to 4120-1.
        const std::string name = stem + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
        const std::wstring wide = path_of(name).wstring();
        if (wide.size() >= MAX_PATH * 4)
            return path + ": the name is too long";
        std::memcpy(pending_path[slot_], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        // The flag goes up before the file exists, so an interrupt just after creation already
        // knows the name; a failed try takes it down again.
        pending[slot_].store(true);
        fd = ::_wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        create_error = errno;
        if (fd >= 0)
            temporary_ = name;
        else
            pending[slot_].store(false);
        // An error other than a taken name would meet the next number too, so the loop stops and
        // reports it.
        if (fd < 0 && create_error != EEXIST)
            break;
    }
    if (fd < 0)
        return failed(path, "cannot create", std::strerror(create_error));
    stream_ = ::_fdopen(fd, "wb");
    if (stream_ == nullptr) {
        // _fdopen takes the descriptor over when it succeeds; here it is still ours to close, and
        // errno is saved before the clean-up can change it.
        const int error = errno;
        ::_close(fd);
        discard();
        return failed(path, "cannot create", std::strerror(error));
    }
    std::setvbuf(stream_, nullptr, _IOFBF, 64 * 1024);
    return std::nullopt;
}

std::optional<std::string> OutputFile::place()
{
    if (temporary_.empty())
        return std::nullopt; // standard output
    // Without MOVEFILE_COPY_ALLOWED the move has to be a rename within one volume, which is why
    // the temporary file is made in the target's folder.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(path_of(temporary_).c_str(), path_of(target_).c_str(), flags)) {
        const DWORD error = ::GetLastError();
        discard();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return exists_message(path_);
        return failed(path_, "cannot create", system_reason(error));
    }
    pending[slot_].store(false);
    temporary_.clear();
    placed_ = true;
    return std::nullopt;
}

void OutputFile::withdraw()
{
    // Without force_ the move cannot have replaced a file, so what was placed at the target is
    // this run's own.
    if (placed_ && !force_)
        ::DeleteFileW(path_of(target_).c_str());
    placed_ = false;
}

int OutputFile::store(std::FILE* stream)
{
    // _commit sends to disk what the system already holds; the stream's own buffer must be flushed
    // before. EIO stands in when errno is 0, so that a failure is not returned as success.
    if (::_commit(::_fileno(stream)) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

// The slot is freed after the deletion: an interrupt in between just tries to delete a file that
// is gone.
void OutputFile::remove_temporary()
{
    ::DeleteFileW(path_of(temporary_).c_str());
    pending[slot_].store(false);
}

void install_command_line_signals() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

} // namespace species_scores
