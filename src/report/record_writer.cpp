/*
 * Builds each line in one reused buffer and hands it to the sink.
 */
#include "report/record_writer.h"

#include <string>

#include "report/fixed_field.h"

namespace species_scores {

void write_record(LineSink& out, const double* first, std::ptrdiff_t stride, std::int32_t count,
                  std::int32_t fields_per_line)
{
    std::string line;
    std::int32_t fields = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Tested before a field is added, so 10 values at 5 a line make two lines, with no empty
        // third.
        if (fields == fields_per_line) {
            out.record_line(line);
            line.clear();
            fields = 0;
        }
        const std::size_t end = line.size();
        line.resize(end + field_width);
        render_field(first[i * stride], line.data() + end);
        ++fields;
    }
    out.record_line(line);
}

} // namespace species_scores
