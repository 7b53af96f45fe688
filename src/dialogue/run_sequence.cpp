#include "dialogue/run_sequence.h"

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "report/diagnostics.h"
#include "report/score_file.h"

namespace species_scores {

namespace {

// A unit seen as a sink of report lines; record lines carry the format text
// that a failure report names.
class UnitSink final : public LineSink {
public:
    UnitSink(IoSession& io, int unit, const char* format) : io_(io), unit_(unit), format_(format) {}
    void text_line(std::string_view text) override { io_.text_line(text); }
    void empty_line() override { io_.empty_line(); }
    void record_line(std::string_view line) override { io_.formatted_line(unit_, line, format_); }

private:
    IoSession& io_;
    int unit_;
    const char* format_;
};

} // namespace

void run_sequence(IoSession& io, WorkStorage& w, std::int32_t isrc, std::int32_t ilay)
{
    standardize(w);
    correl(w.mat1, w.mat2, w.corr, w.n, w.p, w.m, nmax, pmax, mmax);
    UnitSink console(io, UnitTable::standard_output, "(1000f10.5)");
    write_diagnostics(console, w);
    scale_scores(w, isrc);
    UnitSink score_file(io, output_unit, ilay == 1 ? "(1000f10.5)" : "(8f10.5)");
    write_score_file(score_file, ilay, w.p, w.m, w.corr);
}

} // namespace species_scores
