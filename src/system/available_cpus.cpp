/*
 * Takes the standard library's 0, for an unknown count, as 1.
 */
#include "system/available_cpus.h"

#include <algorithm>
#include <thread>

namespace species_scores {

int available_cpus_of_machine() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

} // namespace species_scores
