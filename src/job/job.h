// The dialogue's job: its filled work storage through the computing and
// reporting steps, once each and in their fixed order, the diagnostics
// and the score file written as the dialogue writes them.
#pragma once

#include "core/source.h"
#include "core/work_storage.h"
#include "report/line_sink.h"

namespace species_scores {

// Where the species scores go once they are computed: the dialogue's
// species score file.
class ScoreOutput {
public:
    virtual ~ScoreOutput() = default;
    virtual void write_scores(const WorkStorage& w) = 0;
};

// Standardization, correl, the console diagnostics (when a console is
// given), the scaling for the source, and the species scores to output;
// the first two on up to `threads` threads, with the same results for any.
void run_job(WorkStorage& w, Source source, LineSink* console, ScoreOutput& output, int threads = 1);

} // namespace species_scores
