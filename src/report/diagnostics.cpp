/*
 * Prints the standard deviations and the correlations of a small problem under console headings.
 * Two separate size tests choose the blocks, so either, both or neither may appear.
 */
#include "report/diagnostics.h"

#include "report/layout.h"
#include "report/record_writer.h"

namespace species_scores {

namespace {
constexpr std::int32_t small = 20;
// A value line is one record of the single-line layout.
constexpr std::int32_t console_fields = fields_per_line(Layout::line_per_species);
} // namespace

void write_diagnostics(LineSink& console, const WorkStorage& w)
{
    if (w.p <= small && w.m <= small) {
        console.empty_line();
        console.text_line("Standard deviations of species variables");
        console.empty_line();
        write_record(console, w.sy, 1, w.p, console_fields);
        console.empty_line();
        console.text_line("Standard deviations of the site score variables");
        console.empty_line();
        write_record(console, w.sz, 1, w.m, console_fields);
    }
    if (w.n <= small) {
        console.empty_line();
        console.text_line("Correlation matrix");
        console.empty_line();
        // Only n was tested, so p lines follow whatever p is. Starting at row i's first column, a
        // step of ld_species reaches the same row in the next column.
        for (std::int32_t i = 1; i <= w.p; ++i)
            write_record(console, &w.corr[at(i, 1, w.ld_species)], w.ld_species, w.m, console_fields);
    }
}

} // namespace species_scores
