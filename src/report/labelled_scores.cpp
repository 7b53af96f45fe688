/*
 * Turns a matrix and its names into delimited text, one record at a time. Names pass through the
 * quoting and numbers through the shortest form; the header goes straight to the sink, then the
 * rows are formatted, possibly on several threads, and arrive in row order.
 */
#include "report/labelled_scores.h"

#include <charconv>
#include <cmath>

#include "core/work_storage.h"
#include "report/lines_in_parallel.h"

namespace species_scores {

std::string quoted_cell(const std::string& text, Delimiter delimiter)
{
    const char delim = delimiter == Delimiter::comma ? ',' : '\t';
    // Only the delimiter in use forces quotes: a comma in a tab-separated cell stays bare. Blanks
    // at either end are quoted too.
    const bool needs = text.find_first_of(std::string{delim, '"', '\r', '\n'}) != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!needs)
        return text;
    std::string cell = "\"";
    // An inner quote is doubled, so a"b becomes "a""b".
    for (const char c : text) {
        cell += c;
        if (c == '"')
            cell += '"';
    }
    return cell + "\"";
}

void append_shortest_text(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Inf" : "Inf";
    } else {
        char text[32];
        // Without a precision, to_chars gives the shortest text that reads back exactly. It writes
        // no terminator, hence the append up to ptr; 32 characters hold any double.
        out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
}

void write_labelled_table(LineSink& out, Delimiter delimiter, const std::string& corner,
                          const std::vector<std::string>& rows, const std::vector<std::string>& columns,
                          const double* values, std::int32_t ld, int threads)
{
    const char delim = delimiter == Delimiter::comma ? ',' : '\t';
    std::string line = quoted_cell(corner, delimiter);
    for (const std::string& column : columns)
        (line += delim) += quoted_cell(column, delimiter);
    out.record_line(line);
    const auto m = static_cast<std::int32_t>(columns.size());
    // Calls may overlap on different threads, so each builds its own record and only reads what it
    // shares. Records count from 1, the names from 0.
    write_records(out, static_cast<std::int32_t>(rows.size()), m, threads, [&](std::int32_t i, LineSink& sink) {
        std::string record = quoted_cell(rows[static_cast<std::size_t>(i - 1)], delimiter);
        for (std::int32_t k = 1; k <= m; ++k) {
            record += delim;
            append_shortest_text(record, values[at(i, k, ld)]);
        }
        sink.record_line(record);
    });
}

void write_labelled_scores(LineSink& out, Delimiter delimiter, const std::vector<std::string>& species,
                           const std::vector<std::string>& axes, std::int32_t p, std::int32_t m, const double* corr,
                           std::int32_t ld, int threads)
{
    // species must hold at least p names and axes at least m; further names are dropped.
    const std::vector<std::string> rows(species.begin(), species.begin() + p);
    const std::vector<std::string> columns(axes.begin(), axes.begin() + m);
    write_labelled_table(out, delimiter, "species", rows, columns, corr, ld, threads);
}

} // namespace species_scores
