#include "dialogue/dialogue.h"

#include "dialogue/run_sequence.h"

namespace species_scores {

namespace {

// Reads the n rows of a table, each one statement of `columns` values,
// into the column-major matrix `mat` (leading dimension nmax).
void read_table(IoSession& io, int unit, double* mat, std::int32_t n, std::int32_t columns)
{
    for (std::int32_t r = 1; r <= n; ++r)
        io.read_doubles(unit, &mat[at(r, 1, nmax)], nmax, columns);
}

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

    for (;;) {
        io.text_line("Name of species data file?");
        io.read(answers, {&name});
        io.connect(species_unit, name, FileStatus::old_file);
        io.text_line("How many rows (sites) and columns (species)?");
        io.read(answers, {&w.n, &w.p});
        const bool too_many_sites = w.n > nmax;
        const bool too_many_species = w.p > pmax;
        if (too_many_sites)
            io.text_line("Too many sites. Recompile the program.");
        if (too_many_species)
            io.text_line("Too many species. Recompile the program.");
        if (too_many_sites || too_many_species)
            io.stop(capacity_status);
        read_table(io, species_unit, w.mat1, w.n, w.p);

        io.text_line("Name of the \"fitted site scores\" file?");
        io.read(answers, {&name});
        io.connect(fitted_unit, name, FileStatus::old_file);
        io.text_line("How many rows (sites) and columns (fitted site score columns)?");
        io.read(answers, {&nfit, &w.m});
        if (w.m > mmax) {
            io.text_line("Too many columns. Recompile the program.");
            io.stop(capacity_status);
        }
        if (nfit == w.n)
            break;
        io.text_line("Error in declared number of sites.");
        io.text_line("Let's start again...");
    }
    read_table(io, fitted_unit, w.mat2, w.n, w.m);

    do {
        source_menu(io);
        io.read(answers, {&isrc});
    } while (isrc < 1 || isrc > 3);

    io.text_line("Name of output file?");
    io.read(answers, {&name});
    io.connect(output_unit, name, FileStatus::new_file);

    do {
        layout_menu(io);
        io.read(answers, {&ilay});
    } while (ilay < 1 || ilay > 2);

    run_sequence(io, w, isrc, ilay);

    io.close(species_unit);
    io.close(fitted_unit);
    io.close(output_unit);
    io.stop(0);
}

} // namespace species_scores
