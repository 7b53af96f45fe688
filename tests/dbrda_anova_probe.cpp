// The permutation tests of a distance-based RDA from its Gower matrix,
// driven from files for the comparison with R's vegan: tables of
// whitespace-separated numbers, a row a line; every result printed as the
// shortest text that reads back as the same double.
//
//   dbrda_anova_probe DISTANCES DESIGN TERMS PERMUTATIONS BY CONDITIONS THREADS
//     DISTANCES n x n; DESIGN n x q (not centred); TERMS a line per term,
//     its name then its columns from 1; PERMUTATIONS a permutation a line,
//     values from 1; BY model, margin, terms or axis; CONDITIONS how many
//     of the first columns are conditions (not a term). Prints a line per
//     row of the test: name, df, sum of squares, F and p ("NA" for none).
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "rda/dbrda.h"
#include "rda/permutation_anova.h"

namespace {

using namespace species_scores;

// Rows of numbers, or of a name and numbers.
std::vector<std::vector<std::string>> read_rows(const char* path)
{
    std::ifstream file(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;)
            row.push_back(field);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// Column by column.
std::vector<double> numbers(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<double> values;
    for (std::size_t j = 0; !rows.empty() && j < rows.front().size(); ++j)
        for (const auto& row : rows)
            values.push_back(std::stod(row[j]));
    return values;
}

std::string text(const std::optional<double>& v)
{
    if (!v)
        return "NA";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *v).ptr;
    return std::string(buffer, end);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: dbrda_anova_probe DISTANCES DESIGN TERMS PERMUTATIONS BY CONDITIONS THREADS\n");
        return 2;
    }
    const auto distance_rows = read_rows(argv[1]), design_rows = read_rows(argv[2]);
    const auto term_rows = read_rows(argv[3]), permutation_rows = read_rows(argv[4]);
    const std::string by = argv[5];
    const int conditions = std::atoi(argv[6]), threads = std::atoi(argv[7]);
    const auto n = static_cast<std::int32_t>(distance_rows.size());
    const std::vector<double> d = numbers(distance_rows), x = numbers(design_rows);
    const auto q = static_cast<std::int32_t>(design_rows.front().size());

    // The db-RDA for its site scores (the conditions of the tests by axis).
    DbrdaInput in;
    in.d = d.data();
    in.n = n;
    in.x = x;
    in.q = q;
    DbrdaResult dbrda;
    if (const auto failure = compute_dbrda(in, threads, dbrda)) {
        std::fprintf(stderr, "%s\n", failure->text.c_str());
        return 1;
    }
    // Gower's centred matrix -1/2 H D^2 H, scaled as the db-RDA's.
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> g(un * un), row_means(un, 0.0);
    for (std::size_t j = 0; j < un; ++j)
        for (std::size_t i = 0; i < un; ++i) {
            const double dij = d[j * un + i] / dbrda.divisor;
            g[j * un + i] = -0.5 * dij * dij;
        }
    double mean = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
        for (std::size_t j = 0; j < un; ++j)
            row_means[i] += g[j * un + i] / n;
        mean += row_means[i] / n;
    }
    for (std::size_t j = 0; j < un; ++j)
        for (std::size_t i = 0; i < un; ++i)
            g[j * un + i] = g[j * un + i] - row_means[i] - row_means[j] + mean;

    PermutationTestInput test;
    test.n = n;
    test.centred_x = &dbrda.rda.centred_x;
    for (int c = 0; c < conditions; ++c)
        test.conditions.push_back(c);
    for (std::int32_t c = conditions; c < q; ++c)
        test.used.push_back(c);
    for (const auto& row : term_rows) {
        TestTerm term;
        term.name = row[0];
        for (std::size_t k = 1; k < row.size(); ++k)
            term.columns.push_back(std::stoi(row[k]) - 1);
        test.terms.push_back(term);
    }
    test.by = by == "margin"  ? TestBy::margin
              : by == "terms" ? TestBy::terms
              : by == "axis"  ? TestBy::axis
                              : TestBy::model;
    test.site_scores = &dbrda.rda.site_scores;
    test.axes = dbrda.rda.axes;
    std::vector<std::int32_t> given;
    for (const auto& row : permutation_rows)
        for (const auto& value : row)
            given.push_back(std::stoi(value));
    Permutations permutations;
    permutations.count = static_cast<std::int64_t>(permutation_rows.size());
    permutations.given = &given;
    const auto outcome = cross_product_test(test, g.data(), n, 1.0, permutations, threads);
    if (!std::holds_alternative<PermutationTestResult>(outcome)) {
        std::fprintf(stderr, "no test\n");
        return 1;
    }
    for (const TestRow& row : std::get<PermutationTestResult>(outcome).rows)
        std::printf("%s %d %s %s %s\n", row.term.c_str(), row.df, text(row.variance).c_str(), text(row.f).c_str(),
                    text(row.p).c_str());
    return 0;
}
