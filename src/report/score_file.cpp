#include "report/score_file.h"

#include "report/record_writer.h"

namespace species_scores {

void write_score_file(LineSink& out, Layout layout, std::int32_t p, std::int32_t m, const double* corr,
                      std::int32_t ld)
{
    const std::int32_t per_line = fields_per_line(layout);
    for (std::int32_t i = 1; i <= p; ++i)
        write_record(out, &corr[at(i, 1, ld)], ld, m, per_line);
}

} // namespace species_scores
