// The signal handlers. This is the program's only POSIX-specific file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/fatal_report.h"
#include "io/stop_request.h"
#include "dialogue/signals.h"
#include "dialogue/startup.h"

namespace species_scores {

namespace {

void say(const char* line)
{
    // write(2) rather than stdio: a handler may interrupt a stdio call.
    const std::size_t len = std::strlen(line);
    ssize_t ignored = ::write(STDERR_FILENO, line, len);
    (void)ignored;
}

extern "C" void on_floating_exception(int)
{
    say("Floating Exception\n");
    end_abnormally(process_units());
}

extern "C" void on_abort(int)
{
    say("IOT Trap\n");
    end_abnormally(process_units());
}

// An interrupt or termination request only writes its line and raises
// the flag: ending the run from inside the handler could land in the
// middle of malloc or stdio. Every read statement and every line written
// checks the flag and ends the run through the ordinary exit.
extern "C" void on_interrupt(int)
{
    if (!stop_requested())
        say("Interrupt\n");
    request_stop();
}

extern "C" void on_termination(int)
{
    if (!stop_requested())
        say("Killed\n");
    request_stop();
}

void install(int signal_number, void (*handler)(int), bool keep_if_ignored)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    if (keep_if_ignored) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            return;
    }
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting at a prompt returns, so the flag is seen.
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
}

} // namespace

void install_signal_handlers()
{
    install(SIGFPE, on_floating_exception, false);
    install(SIGABRT, on_abort, false);
    install(SIGINT, on_interrupt, true);
    install(SIGTERM, on_termination, false);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // The lowest free descriptor is the closed one.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace species_scores
