// The dialogue's report lines on its units: the console diagnostics on
// unit 6 and the species score file on unit 9.
#pragma once

#include <string_view>

#include "job/job.h"
#include "io/io_session.h"
#include "report/layout.h"
#include "report/line_sink.h"
#include "report/score_file.h"

namespace species_scores {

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

// The console of the diagnostics: value lines are records of the
// single-line layout.
inline UnitSink console_sink(IoSession& io)
{
    return UnitSink(io, UnitTable::standard_output, format_text(Layout::line_per_species));
}

// The species score file on unit 9, in the layout of the menu answer.
class ScoreFileOnUnit final : public ScoreOutput {
public:
    ScoreFileOnUnit(IoSession& io, Layout layout) : sink_(io, UnitTable::score_file, format_text(layout)), layout_(layout) {}
    void write_scores(const WorkStorage& w) override { write_score_file(sink_, layout_, w.p, w.m, w.corr, w.ld_species); }

private:
    UnitSink sink_;
    Layout layout_;
};

} // namespace species_scores
