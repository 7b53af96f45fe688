// The POSIX pieces of the command line's output: the temporary file, the
// move into place that never replaces, and the clean-up on a signal.
#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace species_scores {

namespace {

// The temporary files that a signal must remove, as plain C strings that
// the handler can use: one slot for each output of a run.
constexpr int slots = 2;
char pending_path[slots][4096];
volatile std::sig_atomic_t pending[slots] = {};

void say(const char* line)
{
    ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
}

extern "C" void on_stop_signal(int signal_number)
{
    for (int slot = 0; slot < slots; ++slot)
        if (pending[slot] != 0)
            ::unlink(pending_path[slot]);
    say(signal_number == SIGINT ? "Interrupt\n" : "Killed\n");
    ::_exit(1);
}

sigset_t stop_signals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failed(const std::string& path, const char* what, int error)
{
    return path + ": " + what + ": " + std::strerror(error);
}

std::string exists_message(const std::string& path) { return path + ": exists; use --force to replace it"; }

// Moves the finished file into place without replacing anything: where
// the file system cannot rename without replacing, a hard link does.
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

} // namespace

std::optional<std::string> OutputFile::create_temporary()
{
    const std::string& path = target_;
    std::string name = folder_of(path) + "/." + base_of(path) + ".XXXXXX";
    if (name.size() >= sizeof pending_path[0])
        return path + ": the name is too long";
    slot_ = 0;
    while (slot_ < slots && pending[slot_] != 0)
        ++slot_;
    if (slot_ == slots)
        return path + ": too many outputs at once";
    // The temporary file is known to the handler from the moment it exists.
    sigset_t stops = stop_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    const int fd = ::mkstemp(name.data());
    const int create_error = errno;
    if (fd >= 0) {
        std::memcpy(pending_path[slot_], name.c_str(), name.size() + 1);
        pending[slot_] = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
        return failed(path, "cannot create", create_error);
    temporary_ = name;
    // The permissions of the file it replaces, or those a new file gets,
    // not those of a private temporary.
    struct stat replaced;
    if (force_ && ::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        ::fchmod(fd, replaced.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        discard();
        return failed(path, "cannot create", error);
    }
    std::setvbuf(stream_, nullptr, _IOFBF, 64 * 1024);
    return std::nullopt;
}

std::optional<std::string> OutputFile::place()
{
    if (temporary_.empty())
        return std::nullopt; // standard output
    // From the move on the run has done its work: an interrupt now would
    // end it with status 1 and a complete output, so it waits for the exit.
    const sigset_t stops = stop_signals();
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int error = force_ ? (::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                             : move_without_replacing(temporary_.c_str(), target_.c_str());
    if (error != 0) {
        discard();
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        return error == EEXIST ? exists_message(path_) : failed(path_, "cannot create", error);
    }
    pending[slot_] = 0;
    temporary_.clear();
    placed_ = true;
    return std::nullopt;
}

void OutputFile::withdraw()
{
    if (placed_ && !force_)
        ::unlink(target_.c_str());
    placed_ = false;
}

int OutputFile::store(std::FILE* stream)
{
    // A file system that cannot sync (a pipe's, a read-only one's) has
    // nothing more to store.
    if (::fsync(::fileno(stream)) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

void OutputFile::remove_temporary()
{
    ::unlink(temporary_.c_str());
    pending[slot_] = 0;
}

void install_command_line_signals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_stop_signal;
    struct sigaction current;
    // An interrupt ignored at start stays ignored, as in the dialogue.
    if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
        ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace species_scores
