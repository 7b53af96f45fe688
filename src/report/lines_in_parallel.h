// Report lines of many records made on several threads and written in
// record order: a batch of records is formatted at once, each thread its
// own records into its own lines, then the batch goes out as one thread
// would have written it. Only a batch is held at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/parallel.h"
#include "report/line_sink.h"

namespace species_scores {

// The record lines of one record, kept for writing later.
class HeldLines final : public LineSink {
public:
    void text_line(std::string_view text) override { lines_.emplace_back(1, ' ').append(text); }
    void empty_line() override { lines_.emplace_back(); }
    void record_line(std::string_view line) override { lines_.emplace_back(line); }
    void send(LineSink& out) const
    {
        for (const std::string& line : lines_)
            out.record_line(line);
    }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

// Calls write(i, sink) for records i = 1..count, as if in order into out;
// `fields` is the number of values a record formats.
template <class Write>
void write_records(LineSink& out, std::int32_t count, std::int32_t fields, int threads, Write write)
{
    constexpr std::int64_t least_fields_per_thread = std::int64_t{1} << 15;
    const int parts = threads_for(std::int64_t{count} * fields, threads, least_fields_per_thread);
    if (parts <= 1) {
        for (std::int32_t i = 1; i <= count; ++i)
            write(i, out);
        return;
    }
    // Each thread a batch's share of at least least_fields_per_thread
    // fields, so that starting the threads stays small beside the work.
    const std::int64_t per_thread =
        std::max<std::int64_t>(64, least_fields_per_thread / std::max<std::int64_t>(1, fields));
    const auto batch = static_cast<std::int32_t>(std::min<std::int64_t>(per_thread * parts, count));
    std::vector<HeldLines> held(static_cast<std::size_t>(batch));
    for (std::int32_t first = 1; first <= count; first += batch) {
        const std::int32_t size = std::min(batch, count - first + 1);
        split_range(size, parts, 1, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t k = begin; k < end; ++k) {
                held[static_cast<std::size_t>(k)].clear();
                write(first + static_cast<std::int32_t>(k), held[static_cast<std::size_t>(k)]);
            }
        });
        for (std::int32_t k = 0; k < size; ++k)
            held[static_cast<std::size_t>(k)].send(out);
    }
}

} // namespace species_scores
