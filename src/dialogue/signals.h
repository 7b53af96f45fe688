// The signal handlers of the run.
#pragma once

namespace species_scores {

// Installs the four handlers of floating-point exception, abort, interrupt
// and termination request (an interrupt ignored at start stays ignored).
void install_signal_handlers();

} // namespace species_scores
