// The signal handlers on Windows, where an interrupt (Ctrl-C, Ctrl-Break)
// is handled on a thread of its own while the run waits at a prompt: the
// handler writes its line and ends the run with status 1 itself.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "dialogue/signals.h"
#include "dialogue/startup.h"
#include "io/fatal_report.h"
#include "io/stop_request.h"

namespace species_scores {

namespace {

void say(const char* line) { (void)::_write(2, line, static_cast<unsigned>(std::strlen(line))); }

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

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (!stop_requested())
        say(event == CTRL_CLOSE_EVENT ? "Killed\n" : "Interrupt\n");
    request_stop();
    ::_exit(1);
}

} // namespace

void install_signal_handlers()
{
    std::signal(SIGFPE, on_floating_exception);
    std::signal(SIGABRT, on_abort);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    // Names typed at the prompts, and the lines shown, are UTF-8.
    ::SetConsoleCP(CP_UTF8);
    ::SetConsoleOutputCP(CP_UTF8);
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1)
            continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}

} // namespace species_scores
