/*
 * Computes species scores inside one work storage, whose matrices are changed in place, so the
 * order of the stages is part of the result. A run first refuses constant fitted columns, then
 * transforms the species table and asks the optional callback, and only after that standardizes,
 * correlates and scales. Refusals and caught memory or thread failures come back as a Problem
 * instead of an outcome.
 */
#include "job/scores_job.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "core/correl.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "job/storage.h"
#include "report/diagnostics.h"

namespace species_scores {

namespace {

// A fitted column that is the same at every site has no correlation.
std::optional<Problem> check_fitted(const ScoresRequest& request)
{
    const WorkStorage& w = *request.storage;
    for (std::int32_t c = 1; c <= w.m; ++c) {
        const double first = w.mat2[at(1, c, w.ld_sites)];
        // Stays true until a site differs from the first, which also ends the scan. The comparison
        // is exact, so a column that varies only by rounding passes; with a single site nothing is
        // compared and the column counts as constant.
        bool constant = true;
        for (std::int32_t r = 2; r <= w.n && constant; ++r)
            constant = w.mat2[at(r, c, w.ld_sites)] == first;
        if (constant) {
            const auto index = static_cast<std::size_t>(c - 1);
            const std::string name = index < request.fitted_columns.size()
                                         ? " (\"" + request.fitted_columns[index] + "\")"
                                         : std::string();
            return bad_input(request.fitted_name, "fitted site score column " + std::to_string(c) + name +
                                                      " has the same value at every site; its scores would be "
                                                      "meaningless");
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Problem> transform_species(WorkStorage& w, Transform transform, const TableOrigin& species,
                                         int threads)
{
    const auto failure = transform_rows(w.mat1, w.ld_sites, w.n, w.p, transform, threads);
    if (!failure)
        return std::nullopt;
    return problem_at_site(species, failure->row, failure->text);
}

void compute_species_scores(WorkStorage& w, Source source, std::string* diagnostics, int threads)
{
    standardize(w, threads);
    correl(correl_operands(w), threads);
    // The diagnostics show the correlations, so they come before the
    // scaling, which overwrites them with the scores in corr.
    if (diagnostics != nullptr) {
        StringSink sink;
        write_diagnostics(sink, w);
        *diagnostics = sink.text();
    }
    scale_scores(w, source);
}

std::variant<ScoresOutcome, Problem> run_species_scores(const ScoresRequest& request)
{
    WorkStorage& w = *request.storage;
    try {
        // Runs before the transform, so a refusal here leaves both tables as they were given.
        if (auto problem = check_fitted(request))
            return *problem;
        if (auto problem = transform_species(w, request.transform, request.species,
                                             threads_for_work(static_cast<double>(w.n) * w.p, request.threads)))
            return *problem;
        if (request.before_scores)
            if (auto problem = request.before_scores(w.m))
                return *problem;
        ScoresOutcome outcome;
        // The work grows with the fitted columns too: 1000 sites by 2000 species is 2e6 and stays
        // on one thread under the default bound, but with 10 columns it is 2e7 and gets the
        // threads asked for. The first factor is a double, so the product cannot overflow an
        // int32.
        compute_species_scores(w, request.source, request.diagnostics ? &outcome.diagnostics : nullptr,
                               threads_for_work(static_cast<double>(w.n) * w.p * std::max(w.m, 1), request.threads));
        return outcome;
    } catch (const std::bad_alloc&) {
        return out_of_memory("the species scores of " + std::to_string(w.n) + " sites and " + std::to_string(w.p) +
                             " species");
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

} // namespace species_scores
