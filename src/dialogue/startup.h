// What runs before the dialogue: the signal handlers, the console units,
// and the closing of every unit at exit.
#pragma once

#include "dialogue/unit_table.h"

namespace species_scores {

// The unit table of the process: the one the handlers and the exit-time
// closing work on.
UnitTable& process_units();

// Installs the four handlers of floating-point exception, abort, interrupt
// and termination request (an interrupt ignored at start stays ignored).
void install_signal_handlers();

// The start-up, in its order: handlers, console units, closing at exit,
// and the floating-point environment at its default.
void start_up();

} // namespace species_scores
