// A stop asked for by a signal handler (an interrupt or a termination
// request), seen by the I/O layer at its next read statement or line.
#pragma once

namespace species_scores {

// Safe to call from a signal handler.
void request_stop() noexcept;
bool stop_requested() noexcept;

} // namespace species_scores
