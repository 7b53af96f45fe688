/*
 * Holds recorded names as wide strings in static arrays, with atomic flags because the thread that
 * deletes the files may not be the one that recorded them.
 */
#include "system/pending_files.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "system/utf8_files.h"

namespace species_scores {

namespace {
// One slot for each output of a run, as wide names.
constexpr int slots = pending_slots;
wchar_t pending_path[slots][MAX_PATH * 4];
std::atomic<bool> pending[slots];
} // namespace

int free_pending_slot()
{
    for (int slot = 0; slot < slots; ++slot)
        if (!pending[slot].load())
            return slot;
    return -1;
}

bool mark_pending(int slot, const std::string& utf8_name)
{
    const std::wstring wide = path_of(utf8_name).wstring();
    if (wide.size() >= MAX_PATH * 4)
        return false;
    // The size here is in bytes, while the check above counts wide characters.
    std::memcpy(pending_path[slot], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    // Set after the copy, so a thread that sees the flag also sees the whole name.
    pending[slot].store(true);
    return true;
}

void clear_pending(int slot) { pending[slot].store(false); }

void remove_pending_files() noexcept
{
    for (int slot = 0; slot < slots; ++slot)
        if (pending[slot].load())
            ::DeleteFileW(pending_path[slot]);
}

} // namespace species_scores
