// The files a stop signal removes before the run ends (the temporary
// outputs of the command line), kept where a handler can use them.
#pragma once

#include <string>

namespace species_scores {

// One for each output a run may have: the scores, the plot, the site
// scores, vegan's species scores, the summary and the permutations.
inline constexpr int pending_slots = 6;

// A free slot, or -1 when every slot is taken.
int free_pending_slot();
// Records the name in the slot; false when it is too long to hold.
bool mark_pending(int slot, const std::string& utf8_name);
void clear_pending(int slot);

// Removes every recorded file; safe in a signal handler.
void remove_pending_files() noexcept;

} // namespace species_scores
