/*
 * Asks for the two input tables, the source of the fitted scores and the output layout, then runs
 * the job and ends the program. Both tables go into the caller's WorkStorage, which the job works
 * on, and the files are reached by unit number through the IoSession. The fitted table is read
 * only once its row count agrees with that of the species table.
 */
#include "dialogue/dialogue.h"

#include "job/job.h"
#include "dialogue/unit_sink.h"

namespace species_scores {

namespace {

void source_menu(IoSession& io)
{
    io.empty_line();
    io.text_line("The fitted site scores are from...");
    io.text_line("(1) Standard RDA (Orvantis & Orvantis 1998, Ch. 11)");
    io.text_line("(2) Canoco 3.1, scaling = -1 or -2");
    io.text_line("(3) Canoco 4 (no post-transformation)");
}

void layout_menu(IoSession& io)
{
    io.empty_line();
    io.text_line("Writing species scores onto output file: ");
    io.text_line("(1) a single line per species, or");
    io.text_line("(2) 8 species scores per line?");
}

constexpr int answers = UnitTable::standard_input;
constexpr int species_unit = UnitTable::species_file;
constexpr int fitted_unit = UnitTable::fitted_file;
constexpr int output_unit = UnitTable::score_file;
// A count beyond its capacity ends the run after its message.
constexpr int capacity_status = 1;

} // namespace

void run_dialogue(IoSession& io, WorkStorage& w)
{
    // One field serves all three file-name questions.
    NameField name;
    std::int32_t nfit = 0;
    std::int32_t isrc = 0;
    std::int32_t ilay = 0;
    std::optional<Source> source;
    std::optional<Layout> layout;

    for (;;) {
        io.text_line("Name of species data file?");
        io.read(answers, {&name});
        io.connect(species_unit, name, FileStatus::old_file);
        io.text_line("How many rows (sites) and columns (species)?");
        io.read(answers, {&w.n, &w.p});
        // Both limits are tested before the stop, so a table too large in both directions gets
        // both messages. The stop has to precede read_table, which fills mat1 by these counts.
        const bool too_many_sites = w.n > nmax;
        const bool too_many_species = w.p > pmax;
        if (too_many_sites)
            io.text_line("Too many sites. Recompile the program.");
        if (too_many_species)
            io.text_line("Too many species. Recompile the program.");
        if (too_many_sites || too_many_species)
            io.stop(capacity_status);
        io.read_table(species_unit, w.mat1, w.ld_sites, w.n, w.p);

        io.text_line("Name of the \"fitted site scores\" file?");
        io.read(answers, {&name});
        io.connect(fitted_unit, name, FileStatus::old_file);
        io.text_line("How many rows (sites) and columns (fitted site score columns)?");
        io.read(answers, {&nfit, &w.m});
        if (w.m > mmax) {
            io.text_line("Too many columns. Recompile the program.");
            io.stop(capacity_status);
        }
        // With 20 species rows and 19 fitted rows the questions start again from the first file
        // name, and the species table is read anew.
        if (nfit == w.n)
            break;
        io.text_line("Error in declared number of sites.");
        io.text_line("Let's start again...");
    }
    io.read_table(fitted_unit, w.mat2, w.ld_sites, w.n, w.m);

    do {
        source_menu(io);
        io.read(answers, {&isrc});
        // An answer that maps to no source leaves the optional empty, and the menu is shown again.
        source = source_from_answer(isrc);
    } while (!source);

    io.text_line("Name of output file?");
    io.read(answers, {&name});
    io.connect(output_unit, name, FileStatus::new_file);

    do {
        layout_menu(io);
        io.read(answers, {&ilay});
        layout = layout_from_answer(ilay);
    } while (!layout);

    UnitSink console = console_sink(io);
    // Built only now because the sink fixes its record format from the layout answer.
    ScoreFileOnUnit score_file(io, *layout);
    run_job(w, *source, &console, score_file);

    io.close(species_unit);
    io.close(fitted_unit);
    io.close(output_unit);
    // The function is declared noreturn, so control must not pass this call.
    io.stop(0);
}

} // namespace species_scores
