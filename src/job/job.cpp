#include "job/job.h"

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "report/diagnostics.h"

namespace species_scores {

void run_job(WorkStorage& w, Source source, LineSink* console, ScoreOutput& output, int threads)
{
    standardize(w, threads);
    correl(correl_operands(w), threads);
    // The diagnostics show the correlations, so they come before the
    // scaling, which overwrites them with the scores in corr.
    if (console != nullptr)
        write_diagnostics(*console, w);
    scale_scores(w, source);
    output.write_scores(w);
}

} // namespace species_scores
