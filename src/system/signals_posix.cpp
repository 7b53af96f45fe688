// The handlers on POSIX systems. A handler does only what is safe in one:
// write(2), unlink(2), _exit(2) and the stop flag.
#include "system/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/pending_files.h"
#include "system/signal_lines.h"
#include "system/stop_request.h"

namespace species_scores {

namespace {

void (*dialogue_end_run)() = nullptr;

void say(const char* line)
{
    // write(2) rather than stdio: a handler may interrupt a stdio call.
    ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
}

extern "C" void on_floating_exception(int)
{
    say(floating_exception_line);
    dialogue_end_run();
}

extern "C" void on_abort(int)
{
    say(abort_line);
    dialogue_end_run();
}

// In the dialogue an interrupt or termination request only writes its
// line and raises the flag: ending the run from inside the handler could
// land in the middle of malloc or stdio.
extern "C" void on_dialogue_stop(int signal_number)
{
    if (!stop_requested())
        say(signal_number == SIGINT ? interrupt_line : termination_line);
    request_stop();
}

extern "C" void on_command_line_stop(int signal_number)
{
    remove_pending_files();
    say(signal_number == SIGINT ? interrupt_line : termination_line);
    ::_exit(1);
}

void install(int signal_number, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting at a prompt returns, so the flag is seen.
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
}

bool ignored_at_start(int signal_number)
{
    struct sigaction current;
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void make_writes_fail()
{
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

sigset_t stop_signals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

sigset_t mask_before_hold;

} // namespace

void install_dialogue_signals(void (*end_run)())
{
    dialogue_end_run = end_run;
    install(SIGFPE, on_floating_exception);
    install(SIGABRT, on_abort);
    if (!ignored_at_start(SIGINT))
        install(SIGINT, on_dialogue_stop);
    install(SIGTERM, on_dialogue_stop);
    make_writes_fail();
}

void install_command_line_signals()
{
    if (!ignored_at_start(SIGINT))
        install(SIGINT, on_command_line_stop);
    install(SIGTERM, on_command_line_stop);
    make_writes_fail();
}

void defer_stop_signals_until_exit()
{
    const sigset_t stops = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

StopSignalsHeld::StopSignalsHeld()
{
    const sigset_t stops = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &stops, &mask_before_hold);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr); }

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
