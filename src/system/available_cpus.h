// The number of CPUs this process may use, for the default thread count.
#pragma once

namespace species_scores {

// The CPUs of the process's affinity mask and, where the system sets one,
// its CPU quota (rounded up); at least 1.
int available_cpus();

// The CPUs of the machine, at least 1.
int available_cpus_of_machine();

} // namespace species_scores
