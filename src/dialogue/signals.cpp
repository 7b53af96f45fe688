// The signal handlers. This is the program's only POSIX-specific file.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "io/fatal_report.h"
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

// The units are closed by the exit-time closing.
extern "C" void on_interrupt(int)
{
    say("Interrupt\n");
    std::exit(1);
}

extern "C" void on_termination(int)
{
    say("Killed\n");
    std::exit(1);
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
    ::sigaction(signal_number, &action, nullptr);
}

} // namespace

void install_signal_handlers()
{
    install(SIGFPE, on_floating_exception, false);
    install(SIGABRT, on_abort, false);
    install(SIGINT, on_interrupt, true);
    install(SIGTERM, on_termination, false);
}

} // namespace species_scores
