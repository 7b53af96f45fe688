// The R functions' way into the program's core: R's matrices in, the
// core's doubles out. Errors are C++ exceptions, which cpp11 turns into R
// errors; the R code turns the notes it is given into warnings.
#include <cpp11.hpp>

#include <R_ext/Utils.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/site_names.h"
#include "core/work_storage.h"
#include "job/job.h"
#include "job/rda_job.h"
#include "rda/design_matrix.h"
#include "rda/permutation_test.h"
#include "rda/rda.h"
#include "rda/transform.h"

using namespace species_scores;

namespace {

int threads_of(int threads)
{
    return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Storage for the two tables, sized by them.
std::unique_ptr<WorkStorage> storage_for(int n, int p, int m)
{
    if (!WorkStorage::bytes_for(n, p, m))
        throw std::runtime_error("not enough memory for " + std::to_string(n) + " sites and " + std::to_string(p) +
                                 " species");
    return std::make_unique<WorkStorage>(n, p, m);
}

void copy_in(const cpp11::doubles_matrix<>& from, double* to, int ld)
{
    const int rows = from.nrow(), columns = from.ncol();
    const double* data = REAL(from.data());
    for (int c = 0; c < columns; ++c)
        std::copy_n(data + static_cast<std::size_t>(c) * rows, rows, to + static_cast<std::size_t>(c) * ld);
}

cpp11::writable::doubles_matrix<> copy_out(const double* from, int ld, int rows, int columns)
{
    cpp11::writable::doubles_matrix<> out(rows, columns);
    double* data = REAL(out.data());
    for (int c = 0; c < columns; ++c)
        std::copy_n(from + static_cast<std::size_t>(c) * ld, rows, data + static_cast<std::size_t>(c) * rows);
    return out;
}

// The species scores land in corr; nothing to write elsewhere.
struct KeptScores final : ScoreOutput {
    void write_scores(const WorkStorage&) override {}
};

// Whether the user has asked R to stop, asked without leaving C++.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

} // namespace

[[cpp11::register]] cpp11::integers cpp_site_mismatch(cpp11::strings a, cpp11::strings b)
{
    std::vector<std::string> first(a.begin(), a.end()), second(b.begin(), b.end());
    const auto mismatch = first_site_mismatch(first, second);
    if (!mismatch)
        return cpp11::writable::integers();
    return cpp11::writable::integers({static_cast<int>(mismatch->row + 1), mismatch->same_names ? 1 : 0});
}

[[cpp11::register]] cpp11::doubles_matrix<> cpp_species_scores(cpp11::doubles_matrix<> species,
                                                               cpp11::doubles_matrix<> fitted, int source,
                                                               int threads)
{
    const int n = species.nrow(), p = species.ncol(), m = fitted.ncol();
    auto w = storage_for(n, p, m);
    w->n = n, w->p = p, w->m = m;
    copy_in(species, w->mat1, w->ld_sites);
    copy_in(fitted, w->mat2, w->ld_sites);
    KeptScores kept;
    run_job(*w, static_cast<Source>(source), nullptr, kept, threads_of(threads));
    return copy_out(w->corr, w->ld_species, p, m);
}

[[cpp11::register]] cpp11::list cpp_species_rda(cpp11::doubles_matrix<> species, cpp11::doubles_matrix<> x,
                                                cpp11::integers assign, cpp11::strings labels, int transform,
                                                int permutations, SEXP permutation_matrix, bool by_margin,
                                                std::string seed, int threads)
{
    const int n = species.nrow(), p = species.ncol(), q = x.ncol();
    const int workers = threads_of(threads);
    const int room = std::max(1, std::min({q, p, n - 1}));
    auto w = storage_for(n, p, room);
    w->n = n, w->p = p;
    copy_in(species, w->mat1, w->ld_sites);
    if (auto failure = transform_species(*w, static_cast<Transform>(transform), workers))
        throw std::runtime_error("species: row " + std::to_string(failure->row) + ": " + failure->text);

    // The design as R made it: its columns, and each term's.
    DesignMatrix design;
    design.n = n;
    design.q = q;
    design.x.assign(REAL(x.data()), REAL(x.data()) + static_cast<std::size_t>(n) * q);
    for (int c = 0; c < q; ++c) {
        const int term = assign[c] - 1;
        design.term_of.push_back(term);
        design.names.push_back(std::to_string(c + 1));
    }
    for (R_xlen_t t = 0; t < labels.size(); ++t) {
        Term term;
        term.name = std::string(labels[t]);
        for (int c = 0; c < q; ++c)
            if (assign[c] - 1 == t)
                term.columns.push_back(c);
        design.terms.push_back(term);
    }
    const RdaResult rda = fit_rda(*w, design, room, workers);
    if (rda.axes == 0)
        throw std::runtime_error("env: the explanatory variables explain none of the species table's variance");

    cpp11::writable::list result;
    result.push_back(cpp11::named_arg("sites") = copy_out(rda.site_scores.data(), n, n, w->m));
    cpp11::writable::doubles eigenvalues(rda.eigenvalues.begin(), rda.eigenvalues.begin() + w->m);
    result.push_back(cpp11::named_arg("eigenvalues") = eigenvalues);
    result.push_back(cpp11::named_arg("total_variance") = rda.total_variance);
    result.push_back(cpp11::named_arg("constrained_variance") = rda.constrained_variance);
    const double r2 = rda.constrained_variance / rda.total_variance;
    result.push_back(cpp11::named_arg("r_squared") = r2);
    const double residual_df = static_cast<double>(n) - rda.rank - 1;
    result.push_back(cpp11::named_arg("adj_r_squared") =
                         residual_df > 0 ? 1.0 - (1.0 - r2) * (n - 1) / residual_df : NA_REAL);
    cpp11::writable::integers used, left_out;
    for (const std::int32_t c : rda.used)
        used.push_back(c + 1);
    for (const std::int32_t c : rda.left_out)
        left_out.push_back(c + 1);
    result.push_back(cpp11::named_arg("used") = used);
    result.push_back(cpp11::named_arg("left_out") = left_out);
    cpp11::writable::doubles_matrix<> biplot(static_cast<int>(rda.used.size()), w->m);
    for (std::size_t i = 0; i < rda.used.size(); ++i) {
        const std::vector<double> scores = biplot_scores(rda, n, rda.used[i]);
        for (int k = 0; k < w->m; ++k)
            biplot(static_cast<int>(i), k) = scores[static_cast<std::size_t>(k)];
    }
    result.push_back(cpp11::named_arg("biplot") = biplot);

    cpp11::writable::strings aliased, terms;
    cpp11::writable::integers df;
    cpp11::writable::doubles variance, f, pvalue;
    if (permutations > 0) {
        Permutations drawn;
        std::vector<std::int32_t> given;
        drawn.count = permutations;
        try {
            drawn.seed = std::stoull(seed);
        } catch (const std::exception&) {
            throw std::runtime_error("seed: expected a whole number from 0 to 18446744073709551615, found \"" + seed +
                                     "\"");
        }
        if (permutation_matrix != R_NilValue) {
            const cpp11::integers_matrix<> matrix(permutation_matrix);
            given.resize(static_cast<std::size_t>(permutations) * n);
            std::vector<char> seen(static_cast<std::size_t>(n));
            for (int k = 0; k < permutations; ++k) {
                std::fill(seen.begin(), seen.end(), 0);
                for (int s = 0; s < n; ++s) {
                    const int v = matrix(k, s);
                    if (v < 1 || v > n || seen[static_cast<std::size_t>(v - 1)] != 0)
                        throw std::runtime_error("permutations: row " + std::to_string(k + 1) +
                                                 " is not a permutation of 1 ... " + std::to_string(n));
                    seen[static_cast<std::size_t>(v - 1)] = 1;
                    given[static_cast<std::size_t>(k) * n + s] = v;
                }
            }
            drawn.given = &given;
        }
        PermutationTestInput input;
        input.y = w->mat1;
        input.ld = w->ld_sites;
        input.n = n;
        input.p = p;
        input.centred_x = &rda.centred_x;
        input.used = rda.used;
        input.by_margin = by_margin;
        for (const Term& term : design.terms) {
            TestTerm tested{term.name, {}};
            for (const std::int32_t c : term.columns)
                if (std::find(rda.used.begin(), rda.used.end(), c) != rda.used.end())
                    tested.columns.push_back(c);
            input.terms.push_back(tested);
        }
        bool stopped = false;
        const auto test = permutation_test(input, drawn, workers, [&] {
            stopped = stopped || interrupt_pending();
            return !stopped;
        });
        if (stopped)
            throw std::runtime_error("interrupted");
        if (!test)
            throw std::runtime_error("env: the model leaves no residual degree of freedom to test it against");
        for (const std::string& name : test->aliased)
            aliased.push_back(name);
        for (const TestRow& row : test->rows) {
            terms.push_back(row.term == "model" ? "Model" : row.term);
            df.push_back(row.df);
            variance.push_back(row.variance);
            f.push_back(row.f ? *row.f : NA_REAL);
            pvalue.push_back(row.p ? *row.p : NA_REAL);
        }
    }
    // The species scores last: the job standardizes the species table in place.
    KeptScores kept;
    run_job(*w, Source::rda, nullptr, kept, workers);
    result.push_back(cpp11::named_arg("species") = copy_out(w->corr, w->ld_species, p, w->m));
    result.push_back(cpp11::named_arg("aliased") = aliased);
    result.push_back(cpp11::named_arg("test_terms") = terms);
    result.push_back(cpp11::named_arg("test_df") = df);
    result.push_back(cpp11::named_arg("test_variance") = variance);
    result.push_back(cpp11::named_arg("test_f") = f);
    result.push_back(cpp11::named_arg("test_p") = pvalue);
    return result;
}
