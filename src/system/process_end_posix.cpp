#include "system/process_end.h"

#include <csignal>
#include <cstdlib>

namespace species_scores {

void end_as_aborted()
{
    // The default action, whatever handler the run installed.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace species_scores
