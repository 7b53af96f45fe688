/*
 * Reads a table of permutations in two passes and checks it, and writes permutations back as text.
 * The survey comes first because it gives the row count that sizes the matrix; the second pass
 * then fills that matrix column by column. Each row is checked and copied into a list that runs
 * row by row, the order permutation_lines() also expects. The first failure of either pass or of
 * the check is returned at once, with count left as it was.
 */
#include "table/permutation_file.h"

#include <cmath>

#include "table/chunked_table.h"
#include "table/table_checks.h"

namespace species_scores {

std::optional<Problem> read_permutations(const std::string& path, std::int32_t n, int threads,
                                         std::vector<std::int32_t>& permutations, std::int64_t& count)
{
    const std::string file = display_name(path);
    ChunkedTable table;
    TableSettings settings;
    settings.role = "permutations";
    if (auto failure = table.survey(path, file, settings, ReadPlan{threads}))
        return failure;
    // The width is compared before the matrix is allocated, so a table of the wrong width costs no
    // memory for its values.
    if (table.columns() != n)
        return bad_input(file, std::to_string(table.columns()) + " values a line where the tables have " +
                                   std::to_string(n) + " sites");
    const std::int32_t rows = table.rows();
    std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n));
    LabelledTable read;
    if (auto failure = table.read(values.data(), rows, read))
        return failure;
    permutations.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n), 0);
    std::vector<char> seen(static_cast<std::size_t>(n));
    for (std::int32_t r = 0; r < rows; ++r) {
        std::fill(seen.begin(), seen.end(), 0);
        for (std::int32_t s = 0; s < n; ++s) {
            const double v =
                values[static_cast<std::size_t>(r) + static_cast<std::size_t>(s) * static_cast<std::size_t>(rows)];
            const bool whole = v >= 1 && v <= n && v == std::floor(v);
            // The range test must come first, since v - 1 serves as an index; a NaN fails it too.
            // n whole values in 1 ... n without a repeat are a permutation, so no test for absent
            // values is needed: with n = 3, the row 1 3 3 is refused at its second 3.
            if (!whole || seen[static_cast<std::size_t>(v - 1)] != 0)
                return bad_input_at(file, read.site_lines[static_cast<std::size_t>(r)], 0,
                                    "not a permutation of 1 ... " + std::to_string(n));
            seen[static_cast<std::size_t>(v - 1)] = 1;
            // Turns columns into rows: with 2 rows and n = 3, row 0, site 2 comes from index 4 and
            // goes to index 2.
            permutations[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(s)] =
                static_cast<std::int32_t>(v);
        }
    }
    count = rows;
    return std::nullopt;
}

std::string permutation_lines(const std::vector<std::int32_t>& permutation, std::int32_t n)
{
    std::string text;
    // Every n-th value ends its line: with n = 3, those at indexes 2 and 5. n must not be 0 when
    // there are values.
    for (std::size_t i = 0; i < permutation.size(); ++i)
        text.append(std::to_string(permutation[i])).append((i + 1) % static_cast<std::size_t>(n) == 0 ? "\n" : " ");
    return text;
}

} // namespace species_scores
