// The dialogue driver: the questions, the reading of both tables, the
// menus, the run sequence and the end of the run.
#pragma once

#include "core/work_storage.h"
#include "io/io_session.h"

namespace species_scores {

// Owns the rest of the run and never returns.
[[noreturn]] void run_dialogue(IoSession& io, WorkStorage& w);

} // namespace species_scores
