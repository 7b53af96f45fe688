/*
 * One process-wide flag that a signal handler raises and ordinary code polls; nothing here lowers
 * it.
 */
#include "system/stop_request.h"

#include <csignal>

namespace species_scores {

namespace {
volatile std::sig_atomic_t stop_flag = 0;
} // namespace

void request_stop() noexcept { stop_flag = 1; }
bool stop_requested() noexcept { return stop_flag != 0; }

} // namespace species_scores
