// The handlers on Windows, where a console event (Ctrl-C, Ctrl-Break, the
// window closed) is handled on a thread of its own: the handler ends the
// run itself. A lock keeps it from ending the run while a file and its
// record come into being, and from ending it at all once outputs are
// being placed.
#include "system/signals.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstring>

#include "system/pending_files.h"
#include "system/signal_lines.h"
#include "system/stop_request.h"

namespace species_scores {

namespace {

void (*dialogue_end_run)() = nullptr;
bool command_line = false;
SRWLOCK stop_lock = SRWLOCK_INIT;
bool deferred = false; // under stop_lock

void say(const char* line) { (void)::_write(2, line, static_cast<unsigned>(std::strlen(line))); }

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

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    ::AcquireSRWLockExclusive(&stop_lock);
    if (deferred) {
        ::ReleaseSRWLockExclusive(&stop_lock);
        // The run ends by itself; a closed window would end it at once.
        if (event == CTRL_CLOSE_EVENT)
            ::Sleep(INFINITE);
        return TRUE;
    }
    if (command_line)
        remove_pending_files();
    if (!stop_requested())
        say(event == CTRL_CLOSE_EVENT ? termination_line : interrupt_line);
    request_stop();
    ::_exit(1);
}

} // namespace

void install_dialogue_signals(void (*end_run)())
{
    dialogue_end_run = end_run;
    std::signal(SIGFPE, on_floating_exception);
    std::signal(SIGABRT, on_abort);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    // Names typed at the prompts, and the lines shown, are UTF-8.
    ::SetConsoleCP(CP_UTF8);
    ::SetConsoleOutputCP(CP_UTF8);
}

void install_command_line_signals()
{
    command_line = true;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void defer_stop_signals_until_exit()
{
    ::AcquireSRWLockExclusive(&stop_lock);
    deferred = true;
    ::ReleaseSRWLockExclusive(&stop_lock);
}

StopSignalsHeld::StopSignalsHeld() { ::AcquireSRWLockExclusive(&stop_lock); }
StopSignalsHeld::~StopSignalsHeld() { ::ReleaseSRWLockExclusive(&stop_lock); }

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
