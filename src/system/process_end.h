// The end of a run that failed beyond recovery.
#pragma once

namespace species_scores {

// Ends the process as an abort does, with the status a shell reports for
// one, and without the run-time's own message.
[[noreturn]] void end_as_aborted();

} // namespace species_scores
