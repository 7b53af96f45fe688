#include "job/job.h"

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "report/diagnostics.h"

namespace species_scores {

void run_job(WorkStorage& w, Source source, LineSink* console, ScoreOutput& output, int threads)
{
    standardize(w, threads);
    correl(w.mat1, w.mat2, w.corr, w.n, w.p, w.m, w.ld_sites, w.ld_species, w.ld_columns, w.pack, threads);
    // The diagnostics show the correlations, so they come before the
    // scaling, which overwrites them with the scores in corr.
    if (console != nullptr)
        write_diagnostics(*console, w);
    scale_scores(w, source);
    output.write_scores(w);
}

} // namespace species_scores
