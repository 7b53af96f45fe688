// Report lines written to a C stream, remembering whether every line was
// stored: the command line's console diagnostics and fixed score file.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "report/line_sink.h"
#include "system/last_error.h"

namespace species_scores {

class StreamSink final : public LineSink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void text_line(std::string_view text) override
    {
        line_.assign(1, ' ');
        line_.append(text);
        put();
    }
    void empty_line() override
    {
        line_.clear();
        put();
    }
    void record_line(std::string_view line) override
    {
        line_.assign(line);
        put();
    }
    // The system error of the first line that was not stored, 0 if none.
    int error() const { return error_; }

private:
    // The line and its terminator in one call.
    void put()
    {
        line_.push_back('\n');
        errno = 0;
        if (std::fwrite(line_.data(), 1, line_.size(), stream_) != line_.size() && error_ == 0)
            error_ = last_error_number();
    }

    std::FILE* stream_;
    std::string line_;
    int error_ = 0;
};

} // namespace species_scores
