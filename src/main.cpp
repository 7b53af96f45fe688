// species-scores: the species scores of a redundancy analysis, for fitted
// site scores computed elsewhere or for the RDA it runs itself, with its
// permutation tests and biplots. Without arguments it runs the console
// dialogue on plain tables; with any, the command line on labelled ones.
// Both hand their work to the pipeline in src/job/, which the R package
// calls too.
#include "cli/command_line.h"
#include "core/work_storage.h"
#include "dialogue/dialogue.h"
#include "dialogue/startup.h"
#include "io/io_session.h"
#include "system/signals.h"
#include "system/utf8_files.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Before any file is connected, so no file takes a standard descriptor.
    species_scores::reserve_standard_descriptors();
    if (argc > 1) {
        const std::vector<std::string> args = species_scores::utf8_arguments(argc, argv);
        std::vector<const char*> pointers;
        for (const std::string& arg : args)
            pointers.push_back(arg.c_str());
        return species_scores::run_command_line(static_cast<int>(pointers.size()), pointers.data());
    }
    species_scores::start_up();
    species_scores::IoSession io(species_scores::process_units());
    // The dialogue's work storage, at the build's capacities.
    species_scores::WorkStorage storage;
    species_scores::run_dialogue(io, storage);
}
