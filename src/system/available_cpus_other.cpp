// Where the system tells no more: every CPU of the machine.
#include "system/available_cpus.h"

namespace species_scores {

int available_cpus() { return available_cpus_of_machine(); }

} // namespace species_scores
