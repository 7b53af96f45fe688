// species-scores: species scores for the fitted site scores of a
// redundancy analysis, from a species data table, by console dialogue.
#include "core/work_storage.h"
#include "dialogue/dialogue.h"
#include "io/io_session.h"
#include "dialogue/startup.h"

namespace {
// The whole work storage, reserved once at full capacity.
species_scores::WorkStorage storage;
} // namespace

int main()
{
    species_scores::start_up();
    species_scores::IoSession io(species_scores::process_units());
    species_scores::run_dialogue(io, storage);
}
