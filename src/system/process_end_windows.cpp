#include "system/process_end.h"

#include <cstdlib>

namespace species_scores {

// The status of an abort; abort() itself would add a message box or a
// line of the run-time's.
void end_as_aborted() { std::_Exit(3); }

} // namespace species_scores
