// The signal handlers of the run, and what start-up does to the process's
// surroundings before any file is connected.
#pragma once

namespace species_scores {

// Opens /dev/null onto each of standard input, output and error that is
// closed, so that no file of the run can take their place.
void reserve_standard_descriptors();

// Installs the four handlers of floating-point exception, abort, interrupt
// and termination request (an interrupt ignored at start stays ignored),
// and ignores a broken pipe and a file-size limit, whose writes then fail
// and are reported as any other.
void install_signal_handlers();

} // namespace species_scores
