/*
 * Keeps the names of recorded files in fixed static storage, so that a signal handler can unlink
 * them without allocating or locking.
 */
#include "system/pending_files.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace species_scores {

namespace {
// One slot for each output of a run, as plain C strings.
constexpr int slots = pending_slots;
char pending_path[slots][4096];
volatile std::sig_atomic_t pending[slots] = {};
} // namespace

// Finding a slot does not reserve it: it stays free until mark_pending.
int free_pending_slot()
{
    for (int slot = 0; slot < slots; ++slot)
        if (pending[slot] == 0)
            return slot;
    return -1;
}

bool mark_pending(int slot, const std::string& utf8_name)
{
    // The terminator needs a byte too, so the longest name that fits is 4095 bytes.
    if (utf8_name.size() >= sizeof pending_path[slot])
        return false;
    std::memcpy(pending_path[slot], utf8_name.c_str(), utf8_name.size() + 1);
    pending[slot] = 1;
    return true;
}

void clear_pending(int slot) { pending[slot] = 0; }

void remove_pending_files() noexcept
{
    for (int slot = 0; slot < slots; ++slot)
        if (pending[slot] != 0)
            ::unlink(pending_path[slot]);
}

} // namespace species_scores
