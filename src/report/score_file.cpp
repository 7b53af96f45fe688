/*
 * Writes each species' row of the matrix as one record.
 */
#include "report/score_file.h"

#include "report/lines_in_parallel.h"
#include "report/record_writer.h"

namespace species_scores {

void write_score_file(LineSink& out, Layout layout, std::int32_t p, std::int32_t m, const double* corr,
                      std::int32_t ld, int threads)
{
    const std::int32_t per_line = fields_per_line(layout);
    // The matrix is stored by columns, so a row's neighbouring scores lie ld elements apart.
    write_records(out, p, m, threads,
                  [&](std::int32_t i, LineSink& sink) { write_record(sink, &corr[at(i, 1, ld)], ld, m, per_line); });
}

} // namespace species_scores
