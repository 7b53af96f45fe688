// The process's signal handlers, and what start-up does to the process's
// surroundings before any file is connected.
#pragma once

namespace species_scores {

// Opens the null device onto each of standard input, output and error
// that is closed, so that no file of the run can take their place.
void reserve_standard_descriptors();

// The dialogue's handlers. A floating-point exception or an abort writes
// its line and calls end_run, which does not return. An interrupt or a
// termination request writes its line and raises the stop flag, which
// the I/O layer sees at its next read statement or line; on Windows,
// where the handler runs on a thread of its own while the run may wait
// at a prompt, it ends the run with status 1 itself. An interrupt
// ignored at start stays ignored; a broken pipe and a file-size limit
// make writes fail, to be reported as any other.
void install_dialogue_signals(void (*end_run)());

// The command line's handlers: an interrupt or a termination request
// removes the pending files, writes its line and ends the run with
// status 1. A broken pipe and a file-size limit make writes fail.
void install_command_line_signals();

// From here to the exit a stop signal waits: the run has done its work,
// and ending it now would leave complete outputs with status 1.
void defer_stop_signals_until_exit();

// Holds stop signals back while it lives, so that a file and the
// handler's record of it come into being together.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

} // namespace species_scores
