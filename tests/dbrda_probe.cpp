// The distances and the db-RDA driven from files, for the comparison with
// R's vegan: tables of whitespace-separated numbers, a site a line; every
// result printed as the shortest text that reads back as the same double.
//
//   dbrda_probe distances TABLE METHOD BINARY THREADS
//     the distances below the diagonal, column by column (R's dist order)
//   dbrda_probe dbrda TABLE METHOD BINARY SQRT ADD DESIGN THREADS
//     eigenvalues, inertias, R squared, site scores and biplot scores;
//     ADD is none, lingoes or cailliez, DESIGN a table or "-"
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rda/dbrda.h"
#include "rda/distances.h"

namespace {

using namespace species_scores;

// Reads a table of numbers into column order, computes the distances between its rows, and either
// prints those below the diagonal or passes them on to the db-RDA and prints its results as
// labelled lines. Both commands go through compute_distances, so its warnings and refusals come
// first in either. Bad arguments or tables end with exit code 2 and no text; a refused computation
// ends with 1 and a "failure" line on standard output.
struct Table {
    std::int32_t rows = 0, columns = 0;
    std::vector<double> values; // column by column
};

// Collects whole rows first, because the number of rows must be known to be complete before the
// values can be laid out by column: the lines "1 2" and "3 4" become 1, 3, 2, 4. Values are
// appended, so the table must come in empty. Rows of unequal length, or no rows at all, as from a
// file that does not open, give false.
bool read_table(const char* path, Table& table)
{
    std::ifstream file(path);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        // Stops at the first field that is not a number; a line that begins with a word thus
        // yields an empty row and is skipped like a blank one.
        for (double v; fields >> v;)
            row.push_back(v);
        if (row.empty())
            continue;
        if (!rows.empty() && row.size() != rows.front().size())
            return false;
        rows.push_back(row);
    }
    if (rows.empty())
        return false;
    table.rows = static_cast<std::int32_t>(rows.size());
    table.columns = static_cast<std::int32_t>(rows.front().size());
    for (std::size_t j = 0; j < rows.front().size(); ++j)
        for (const auto& row : rows)
            table.values.push_back(row[j]);
    return true;
}

// Without a precision, to_chars writes the shortest text that gives the same double back. It adds
// no terminating zero, hence the string built up to the returned end.
std::string text(double v)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// Puts a space before each value, so an empty list prints the key alone and an empty key continues
// a line already begun.
void line(const char* key, const std::vector<double>& values)
{
    std::string out = key;
    for (const double v : values)
        out.append(" ").append(text(v));
    std::puts(out.c_str());
}

// Returns the exit code, so that main can report and leave in one statement.
int fail(std::int32_t site, std::int32_t other, std::int32_t species, const std::string& why)
{
    std::printf("failure %d %d %d %s\n", site, other, species, why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program and the command too: four more arguments make 6, seven make 9. This
    // must be settled before argv[3] and later ones are read.
    const bool distances_only = command == "distances" && argc == 6;
    if (!distances_only && !(command == "dbrda" && argc == 9))
        return 2;
    Table table;
    const auto method = distance_method_named(argv[3]);
    if (!read_table(argv[2], table) || !method)
        return 2;
    const bool binary = std::string(argv[4]) == "1";
    const int threads = std::stoi(argv[distances_only ? 5 : 8]);
    Distances distances;
    if (const auto failure = compute_distances(table.values.data(), table.rows, table.rows, table.columns, *method,
                                               binary, threads, distances))
        return fail(failure->site, failure->other_site, failure->species, failure->text);
    for (const std::string& warning : distances.warnings)
        std::printf("warning %s\n", warning.c_str());
    const std::int32_t n = table.rows;
    if (distances_only) {
        // For three sites this prints the elements at 1, 2 and 5: sites 2 and 3 against 1, then 3
        // against 2.
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = j + 1; i < n; ++i)
                std::puts(text(distances.d[static_cast<std::size_t>(i + j * n)]).c_str());
        return 0;
    }
    DbrdaInput in;
    in.d = distances.d.data();
    in.n = n;
    in.square_root = std::string(argv[5]) == "1";
    const std::string add = argv[6];
    // Any word other than these two means no constant.
    in.add = add == "lingoes" ? AdditiveConstant::lingoes
             : add == "cailliez" ? AdditiveConstant::cailliez
                                 : AdditiveConstant::none;
    // With "-" no explanatory columns are set. A design must have one line per site.
    if (std::string(argv[7]) != "-") {
        Table design;
        if (!read_table(argv[7], design) || design.rows != n)
            return 2;
        in.x = design.values;
        in.q = design.columns;
    }
    DbrdaResult result;
    if (const auto failure = compute_dbrda(in, threads, result))
        return fail(failure->site, failure->other_site, 0, failure->text);
    const RdaResult& rda = result.rda;
    line("eigenvalues", rda.eigenvalues);
    line("residual", result.residual_eigenvalues);
    line("total", {rda.total_variance});
    line("constrained", {rda.constrained_variance});
    line("r2", {result.r_squared});
    // An adjusted R squared that is not defined prints as 0.
    line("adjusted", {result.adjusted_r_squared.value_or(0.0)});
    line("constant", {result.additive_constant});
    line("divisor", {result.divisor});
    for (std::int32_t i = 0; i < n; ++i) {
        std::vector<double> row;
        for (std::int32_t c = 0; c < rda.axes; ++c)
            row.push_back(rda.site_scores[static_cast<std::size_t>(i + c * n)]);
        line("site", row);
    }
    // The column number, counted from 1, is printed without a line end; the call with an empty key
    // adds the scores and ends the line.
    for (const std::int32_t c : rda.used) {
        std::printf("biplot %d", c + 1);
        line("", biplot_scores(rda, n, c));
    }
    return 0;
}
