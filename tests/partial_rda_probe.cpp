// The partial RDA and its permutation tests driven from files, for the
// comparison with vegan: the species table, the explanatory columns
// (conditions first) and a permutation matrix as plain numbers, the
// design's terms in a small text file. Prints every number as the
// shortest text that reads back as the same double.
//
//   partial_rda_probe species.txt x.txt design.txt permutations.txt threads
//
// species.txt: n rows of p numbers; x.txt: n rows of q numbers;
// permutations.txt: rows of n site numbers from 1; design.txt: the lines
//   conditions <count>
//   term <name> <first column from 0> <columns>
//   cutoff <p>           (optional, for the test by axis)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "rda/permutation_anova.h"
#include "rda/rda.h"

namespace {

using namespace species_scores;

std::string shortest(double v)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// The rows of a file of numbers, and the count of numbers on its first.
std::vector<double> numbers(const char* path, std::int32_t& rows, std::int32_t& columns)
{
    std::ifstream in(path);
    std::vector<double> values;
    std::string line;
    rows = 0;
    columns = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::int32_t count = 0;
        for (double v; fields >> v; ++count)
            values.push_back(v);
        if (count == 0)
            continue;
        if (rows == 0)
            columns = count;
        ++rows;
    }
    return values;
}

// Row by row to column by column.
std::vector<double> by_column(const std::vector<double>& rows, std::int32_t n, std::int32_t columns)
{
    std::vector<double> out(rows.size());
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < columns; ++j)
            out[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
                rows[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(j)];
    return out;
}

std::string optional_text(const std::optional<double>& v) { return v ? shortest(*v) : "NA"; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("usage: partial_rda_probe species.txt x.txt design.txt permutations.txt threads\n", stderr);
        return 2;
    }
    std::int32_t n = 0, p = 0, n_x = 0, q = 0, count = 0, n_perm = 0;
    const std::vector<double> y_rows = numbers(argv[1], n, p);
    const std::vector<double> x_rows = numbers(argv[2], n_x, q);
    const std::vector<double> y = by_column(y_rows, n, p), x = by_column(x_rows, n_x, q);
    const std::vector<double> perm = numbers(argv[4], count, n_perm);
    const int threads = std::stoi(argv[5]);
    std::int32_t conditions = 0;
    double cutoff = 1.0;
    std::vector<TestTerm> terms;
    std::ifstream design(argv[3]);
    for (std::string word; design >> word;) {
        if (word == "conditions") {
            design >> conditions;
        } else if (word == "cutoff") {
            design >> cutoff;
        } else if (word == "term") {
            TestTerm term;
            std::int32_t first = 0, columns = 0;
            design >> term.name >> first >> columns;
            for (std::int32_t c = first; c < first + columns; ++c)
                term.columns.push_back(c);
            terms.push_back(term);
        }
    }
    if (n_x != n || n_perm != n || q <= conditions) {
        std::fputs("partial_rda_probe: the files do not fit together\n", stderr);
        return 2;
    }

    RdaInput input;
    input.y = y.data();
    input.ld = n;
    input.n = n;
    input.p = p;
    input.x = x;
    input.q = q;
    input.conditions = conditions;
    const RdaResult rda = compute_rda(input, threads);
    std::cout << "total " << shortest(rda.total_variance) << "\n";
    std::cout << "conditional " << shortest(rda.conditional_variance) << "\n";
    std::cout << "constrained " << shortest(rda.constrained_variance) << "\n";
    std::cout << "unconstrained " << shortest(rda.unconstrained_variance) << "\n";
    std::cout << "ranks " << rda.condition_rank << " " << rda.rank << "\n";
    std::cout << "eigenvalues";
    for (const double v : rda.eigenvalues)
        std::cout << " " << shortest(v);
    std::cout << "\nr2 " << shortest(r_squared(rda)) << "\n";
    std::cout << "adjr2 " << optional_text(adjusted_r_squared(rda, n)) << "\n";
    for (const std::int32_t c : rda.used) {
        std::cout << "biplot " << c;
        for (const double v : biplot_scores(rda, n, c))
            std::cout << " " << shortest(v);
        std::cout << "\n";
    }

    std::vector<std::int32_t> given;
    for (const double v : perm)
        given.push_back(static_cast<std::int32_t>(v));
    Permutations permutations;
    permutations.count = count;
    permutations.given = &given;
    const struct {
        const char* name;
        TestBy by;
    } tests[] = {{"model", TestBy::model}, {"margin", TestBy::margin}, {"terms", TestBy::terms}, {"axis", TestBy::axis}};
    for (const auto& test : tests) {
        PermutationTestInput in;
        in.y = y.data();
        in.ld = n;
        in.n = n;
        in.p = p;
        in.centred_x = &rda.centred_x;
        in.conditions = rda.conditions_used;
        in.used = rda.used;
        in.terms = terms;
        in.by = test.by;
        in.site_scores = &rda.site_scores;
        in.axes = rda.axes;
        in.cutoff = cutoff;
        const auto result = permutation_test(in, permutations, threads);
        if (std::holds_alternative<NoTest>(result)) {
            std::cout << "test " << test.name << " none\n";
            continue;
        }
        for (const TestRow& row : std::get<PermutationTestResult>(result).rows)
            std::cout << "test " << test.name << " " << row.term << " " << row.df << " " << shortest(row.variance) << " "
                      << optional_text(row.f) << " " << optional_text(row.p) << "\n";
    }
    return 0;
}
