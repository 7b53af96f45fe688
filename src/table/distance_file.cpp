/*
 * Reads a square matrix of distances through ChunkedTable and accepts it only once its shape,
 * names and numbers agree. The survey gives the row and column counts before the storage is sized,
 * then the second pass fills matrix.d in place. The remaining checks run on the filled matrix, so
 * after a refusal it may already hold names and numbers: look at the returned Problem first.
 */
#include "table/distance_file.h"

#include "table/chunked_table.h"
#include "table/table_checks.h"

namespace species_scores {

std::optional<Problem> read_distance_matrix(const std::string& path, int threads, DistanceMatrix& matrix)
{
    const std::string file = display_name(path);
    ChunkedTable table;
    TableSettings settings;
    settings.role = "distances";
    // Both labels are set here, not left to detection, since sites named 1, 2, 3 could otherwise
    // pass for numbers.
    settings.header = true;
    settings.site_names = true;
    if (auto failure = table.survey(path, file, settings, ReadPlan{threads}))
        return failure;
    const std::int32_t n = table.rows();
    // Must come before the storage is sized: 3 rows by 4 columns would put 12 numbers into 9
    // places.
    if (table.columns() != n)
        return bad_input(file, "a distance matrix is square, but this one has " + std::to_string(n) + " rows and " +
                                   std::to_string(table.columns()) + " columns");
    matrix.n = n;
    matrix.d.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    LabelledTable read;
    if (auto failure = table.read(matrix.d.data(), n, read))
        return failure;
    matrix.names = read.site_names;
    matrix.lines = read.site_lines;
    const auto at = [&](std::int32_t r, std::int32_t c) {
        return matrix.d[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(n)];
    };
    const auto line = [&](std::int32_t r) { return matrix.lines[static_cast<std::size_t>(r)]; };
    for (std::int32_t c = 0; c < n; ++c)
        if (read.column_names[static_cast<std::size_t>(c)] != matrix.names[static_cast<std::size_t>(c)])
            return bad_input(file, "column " + std::to_string(c + 1) + " is \"" + read.column_names[static_cast<std::size_t>(c)] +
                                    "\" where row " + std::to_string(c + 1) + " is \"" +
                                    matrix.names[static_cast<std::size_t>(c)] +
                                    "\": a distance matrix names its columns as its rows");
    for (std::int32_t r = 0; r < n; ++r) {
        if (at(r, r) != 0.0)
            return bad_input_at(file, line(r), 0,
                                "the distance of \"" + matrix.names[static_cast<std::size_t>(r)] +
                                    "\" to itself is not 0");
        for (std::int32_t c = 0; c < n; ++c) {
            if (at(r, c) < 0.0)
                return bad_input_at(file, line(r), 0,
                                    "a negative distance in column " + std::to_string(c + 1) +
                                        "; distances are never negative");
            // The comparison is exact. Rows are walked from the top, so a mismatch is reported at
            // the earlier row: 0.5 in row 1, column 3 against 0.4 in row 3, column 1 is refused at
            // row 1's line.
            if (at(r, c) != at(c, r))
                return bad_input_at(file, line(r), 0,
                                    "column " + std::to_string(c + 1) + " differs from line " +
                                        std::to_string(line(c)) + "'s column " + std::to_string(r + 1) +
                                        ": a distance matrix is symmetric");
        }
    }
    return std::nullopt;
}

} // namespace species_scores
