// What runs before the dialogue, in this order: the floating-point
// environment at its default, the signal handlers, the console units, and
// the closing of every unit registered for the exit.
#pragma once

#include "io/unit_table.h"

namespace species_scores {

// The unit table of the process: the one the handlers and the exit-time
// closing work on.
UnitTable& process_units();

void start_up();

} // namespace species_scores
