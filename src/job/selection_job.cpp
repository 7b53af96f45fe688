/*
 * Selects terms for an RDA one step at a time and then fits the chosen model. The state of the
 * search is an orthonormal basis of the model so far and the species table freed of it, so a
 * candidate is judged by the sum of squares its new directions take from that residual. Trying
 * candidates only reads this state; it changes once a term has passed the adjusted R squared
 * limits and its permutation test. The list of kept design columns handed to the tests must grow
 * together with the basis.
 */
#include "job/selection_job.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include "job/design_parts.h"
#include "job/storage.h"
#include "rda/householder_qr.h"
#include "rda/permutation_stream.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The orthonormal basis of the model so far (n x rank, column by column),
// the design columns it spans, and the species table freed of it.
struct Current {
    // The basis and the residual must change together: the gain of a candidate is only right while
    // the residual is orthogonal to all rank columns of the basis.
    Index n = 0, p = 0;
    std::vector<double> basis;
    Index rank = 0;
    std::vector<double> residual; // n x p
    double residual_ss = 0.0;
};

// Adds in storage order on the calling thread, so the rounding of the sum does not depend on the
// number of threads.
double squares_in_order(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum = sum + v * v;
    return sum;
}

// What a candidate adds to the current model: the design columns it keeps
// (as R's QR keeps them after the model's), its new orthonormal
// directions, and the sum of squares of the residual along them.
struct Addition {
    // Column numbers of the whole design, not positions within the candidate; a column that
    // depends on the model or on its neighbours is missing here.
    std::vector<std::int32_t> kept;
    std::vector<double> directions; // n x kept.size()
    double gain = 0.0;
};

// Decomposes the basis and the candidate's columns together and reads off what lies beyond the
// first r columns. It leaves the model untouched, so many candidates can be tried against one
// state at the same time. The result holds only for the state it was computed from.
Addition addition_of(const Current& current, const std::vector<double>& centred_x,
                     const std::vector<std::int32_t>& columns)
{
    const Index n = current.n, r = current.rank;
    const auto d = static_cast<Index>(columns.size());
    // The basis first: its columns are orthonormal, so each candidate column
    // is judged by what is left of it beside the model, against its own
    // length, as the decomposition of the whole design would judge it.
    std::vector<double> x(current.basis.begin(), current.basis.begin() + r * n);
    for (const std::int32_t c : columns)
        x.insert(x.end(), centred_x.begin() + c * n, centred_x.begin() + (c + 1) * n);
    const HouseholderQr qr =
        householder_qr(std::move(x), static_cast<std::int32_t>(n), static_cast<std::int32_t>(r + d), alias_tolerance);
    Addition a;
    // The order counts the r basis columns too, so r is taken off to get back to the candidate.
    // With r = 2, columns {4, 5, 6}, an order of 0, 1, 2, 4, 3 and rank 4, the places 2 and 3 give
    // columns 4 and 6, and 5 is dropped.
    for (Index j = r; j < qr.rank; ++j)
        a.kept.push_back(columns[static_cast<std::size_t>(qr.order[static_cast<std::size_t>(j)] - r)]);
    const auto added = static_cast<Index>(a.kept.size());
    a.directions.assign(static_cast<std::size_t>(n * added), 0.0);
    std::vector<double> e(static_cast<std::size_t>(n));
    // Q times the unit vector with its 1 at place r + k is column r + k of Q: a direction of unit
    // length, orthogonal to the basis and to the other new directions.
    for (Index k = 0; k < added; ++k) {
        std::fill(e.begin(), e.end(), 0.0);
        e[static_cast<std::size_t>(r + k)] = 1.0;
        apply_q(qr, e.data(), n, 1, 1);
        std::copy(e.begin(), e.end(), a.directions.begin() + k * n);
    }
    // As the directions are orthonormal, the squared dot products add up to exactly what the
    // residual sum of squares would lose, apart from rounding. For y = (1, -1) and u = (0.7071,
    // -0.7071) the dot product is 1.414 and the gain 2, all of y's sum of squares.
    for (Index k = 0; k < added; ++k) {
        const double* u = a.directions.data() + k * n;
        for (Index j = 0; j < current.p; ++j) {
            const double* y = current.residual.data() + j * n;
            double dot = 0.0;
            for (Index i = 0; i < n; ++i)
                dot = dot + u[i] * y[i];
            a.gain = a.gain + dot * dot;
        }
    }
    return a;
}

// The model joined by an addition: its directions in the basis, the
// residual freed of them.
void add_to(Current& current, const Addition& a, int threads)
{
    // The addition must come from addition_of on this same state; directions found before another
    // term joined would no longer be orthogonal to the basis.
    const Index n = current.n, added = static_cast<Index>(a.kept.size());
    current.basis.insert(current.basis.end(), a.directions.begin(), a.directions.end());
    current.rank += added;
    // The threads share out whole species columns, so no two write to the same one and each column
    // gets the same arithmetic on any number of threads.
    split_range(current.p, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index j = first; j < last; ++j) {
            double* y = current.residual.data() + j * n;
            for (Index k = 0; k < added; ++k) {
                const double* u = a.directions.data() + k * n;
                double dot = 0.0;
                for (Index i = 0; i < n; ++i)
                    dot = dot + u[i] * y[i];
                for (Index i = 0; i < n; ++i)
                    y[i] = y[i] - dot * u[i];
            }
        }
    });
    // Summed afresh from the new residual instead of subtracting the gain, so rounding errors of
    // the gains do not pile up over the steps.
    current.residual_ss = squares_in_order(current.residual);
}

// The adjusted R squared of the conditions (rank rc, freeing the table of
// condition_ss) and constraints (rank rx) leaving residual_ss, as vegan's
// RsquareAdj() of a partial model; none without a residual degree of freedom.
std::optional<double> adjusted(double total_ss, double condition_ss, double residual_ss, Index n, Index rc, Index rx)
{
    // One degree of freedom goes to the mean, the rest to the ranks. With n = 11, rc = 1 and rx =
    // 1 it is 8; with a total of 100, condition_ss 20 and residual_ss 40 the result is (1 - 0.4 *
    // 10 / 8) - (1 - 0.8 * 10 / 9) = 0.5 - 0.111 = 0.389.
    const Index residual_df = n - 1 - rc - rx;
    if (residual_df <= 0)
        return std::nullopt;
    const auto sites = static_cast<double>(n - 1);
    const double both = (total_ss - residual_ss) / total_ss, conditional = condition_ss / total_ss;
    // The second divisor needs no check of its own: it is residual_df + rx, and residual_df is
    // above zero here.
    return (1.0 - (1.0 - both) * sites / static_cast<double>(residual_df)) -
           (1.0 - (1.0 - conditional) * sites / static_cast<double>(n - 1 - rc));
}

// The permutations of step k: given ones, or the design's from the step's seed.
struct StepPermutations {
    std::optional<PermutationDesign> design;
    Permutations permutations;
};

// In place: the permutations point into the design beside them.
std::optional<Problem> step_permutations(const SelectionRequest& request, std::int32_t n, std::int32_t step,
                                         StepPermutations& made)
{
    const TestRequest& asked = request.steps;
    // The design is built even when the permutations are given, so restrictions that do not fit n
    // sites are refused in both cases.
    auto design = PermutationDesign::make(asked.restrictions ? *asked.restrictions : PermutationRestrictions{}, n);
    if (const auto* why = std::get_if<std::string>(&design))
        return bad_input(request.rda.env_name, "the permutation design: " + *why);
    made.design = std::move(std::get<PermutationDesign>(design));
    if (asked.from_given) {
        // Only a pointer to the given permutations is kept, so the request has to stay alive while
        // the test runs.
        made.permutations.count = asked.count;
        made.permutations.given = &asked.given;
        return std::nullopt;
    }
    made.permutations = design_permutations(*made.design, asked.count, step_seed(asked.seed, step));
    if (made.permutations.count == 0)
        return bad_input(request.rda.env_name, "the permutation design leaves the sites nothing to permute");
    return std::nullopt;
}

// Works in five stages: settle the candidates, prepare and centre the tables, find the limit from
// all candidates together, add terms step by step, and fit the chosen model. Bad input is returned
// as a Problem before the steps begin where it can be known by then.
std::variant<SelectionOutcome, Problem> select_and_fit(const SelectionRequest& request, std::vector<std::string>& notes)
{
    const RdaRequest& rda = request.rda;
    const DesignMatrix& design = *rda.design;
    WorkStorage& w = *rda.storage;
    const Index n = w.n, p = w.p;
    const int threads = rda.threads;

    // 1. The candidates.
    std::vector<std::int32_t> candidates;
    for (const std::string& name : request.scope) {
        const auto found = std::find_if(design.terms.begin(), design.terms.end(),
                                        [&](const Term& term) { return term.name == name; });
        if (found == design.terms.end())
            return bad_input(rda.env_name, "the scope names " + quoted(name) + ", which is no column of it");
        if (found->condition)
            return bad_input(rda.env_name, "the scope names " + quoted(name) +
                                               ", a condition: conditions are in every model, never selected");
        const auto t = static_cast<std::int32_t>(found - design.terms.begin());
        if (std::find(candidates.begin(), candidates.end(), t) != candidates.end())
            return bad_input(rda.env_name, "the scope names " + quoted(name) + " twice");
        candidates.push_back(t);
    }
    // The loop above does nothing for an empty scope, so this is the only source of candidates in
    // that case.
    if (request.scope.empty())
        for (std::size_t t = 0; t < design.terms.size(); ++t)
            if (!design.terms[t].condition)
                candidates.push_back(static_cast<std::int32_t>(t));
    // In the design's order, so that a tie goes to the earlier column.
    std::sort(candidates.begin(), candidates.end());
    if (candidates.empty())
        return bad_input(rda.env_name, "no column is left to select from");
    // Given permutations are checked before the species table is prepared, so a bad set is refused
    // before any heavy work.
    if (request.steps.from_given)
        if (auto problem = check_given(request.steps, w.n))
            return *problem;

    // 2. The species table as the RDA takes it, centred; the conditions' basis.
    if (auto problem = prepare_species(rda))
        return *problem;
    std::vector<double> centred_x(static_cast<std::size_t>(n * design.q));
    centre_columns(design.x.data(), n, centred_x.data(), n, design.q, nullptr, 1);
    Current current;
    current.n = n, current.p = p;
    current.residual.resize(static_cast<std::size_t>(n * p));
    centre_columns(w.mat1, w.ld_sites, current.residual.data(), n, p, nullptr, threads);
    const double total_ss = squares_in_order(current.residual);
    // Written as a negation so that a NaN total is refused as well as zero; the total is a divisor
    // in every adjusted R squared below.
    if (!(total_ss > 0.0))
        return bad_input(rda.species.name, "the species table has no variance to explain");
    std::vector<std::int32_t> condition_columns;
    // Relies on the condition columns standing first in the design, at 0 to conditions - 1.
    for (std::int32_t c = 0; c < design.conditions; ++c)
        condition_columns.push_back(c);
    std::vector<std::int32_t> in_model; // the kept columns, conditions first
    {
        const Addition conditions = addition_of(current, centred_x, condition_columns);
        add_to(current, conditions, threads);
        in_model = conditions.kept;
    }
    // Fixed from here on: current.rank grows with each chosen term, and current.rank - rc is then
    // the rank of the chosen terms alone.
    const Index rc = current.rank;
    const double condition_ss = total_ss - current.residual_ss;

    // 3. The adjusted R squared of every candidate together.
    std::vector<std::int32_t> every;
    for (const std::int32_t t : candidates) {
        const Term& term = design.terms[static_cast<std::size_t>(t)];
        every.insert(every.end(), term.columns.begin(), term.columns.end());
    }
    // Only measured, never joined to the model, so the steps still start from the conditions
    // alone.
    const Addition all = addition_of(current, centred_x, every);
    const auto global = adjusted(total_ss, condition_ss, current.residual_ss - all.gain, n, rc,
                                 static_cast<Index>(all.kept.size()));
    if (!global)
        return bad_input(rda.env_name, "the model of every candidate has " + std::to_string(rc + static_cast<Index>(all.kept.size())) +
                                           " explanatory columns for " + std::to_string(n) +
                                           " sites: it has no adjusted R squared to stop the selection by");
    SelectionSummary summary;
    summary.global_adjusted_r_squared = *global;
    summary.pin = request.pin;
    if (request.steps.from_given)
        summary.file = request.steps.given_from;
    else
        summary.seed = request.steps.seed;
    summary.stop = "all added";
    // Adding the last useful term can reach the global value by another path of rounding. The
    // margin, about 1.5e-8 while the global value is at most 1 in size, keeps such a tie from
    // counting as passing the limit.
    const double tolerance = std::sqrt(std::numeric_limits<double>::epsilon()) * std::max(1.0, std::fabs(*global));

    // 4. The steps.
    double now = 0.0; // the conditions alone explain nothing of their own
    std::vector<std::int32_t> chosen;
    // Leaves through a break at each stopping rule; when the candidates run out instead, the stop
    // reason stays "all added".
    for (std::int32_t step = 1; !candidates.empty(); ++step) {
        if (rda.keep_going && !rda.keep_going())
            return run_failure({}, "stopped before the selection was done");
        std::vector<Addition> additions(candidates.size());
        // Each task writes only its own slot and reads the shared state, so the tasks need no lock
        // and the choice below does not depend on which finishes first.
        run_tasks(static_cast<std::int64_t>(candidates.size()), threads, [&](std::int64_t i) {
            additions[static_cast<std::size_t>(i)] =
                addition_of(current, centred_x, design.terms[static_cast<std::size_t>(candidates[static_cast<std::size_t>(i)])].columns);
        });
        std::optional<std::size_t> best;
        double best_adjusted = 0.0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto value = adjusted(total_ss, condition_ss, current.residual_ss - additions[i].gain, n, rc,
                                        current.rank - rc + static_cast<Index>(additions[i].kept.size()));
            // A candidate that leaves no residual degree of freedom has no value and is passed
            // over. The strict comparison keeps the earlier one of two equal candidates.
            if (value && (!best || *value > best_adjusted)) {
                best = i;
                best_adjusted = *value;
            }
        }
        if (!best) {
            summary.stop = "no gain";
            break;
        }
        const Term& term = design.terms[static_cast<std::size_t>(candidates[*best])];
        const Addition& addition = additions[*best];
        // The F of 0 and p of 1 stand until the test has run; a term stopped by the two checks
        // below is reported with them.
        SelectionStep tried{term.name, best_adjusted, static_cast<std::int32_t>(addition.kept.size()), 0.0, 1.0};
        // Both checks on the adjusted R squared come before the permutations, so a term that fails
        // them costs no test.
        if (best_adjusted > *global + tolerance) {
            summary.stop = "scope";
            summary.stopped_at = tried;
            break;
        }
        // An equal value is no gain. In the first step now is 0, so the best term must have an
        // adjusted R squared above 0.
        if (!(best_adjusted > now)) {
            summary.stop = "no gain";
            summary.stopped_at = tried;
            break;
        }
        // The term given the conditions and the terms before it, its
        // table freed of them permuted: vegan's add1() test.
        StepPermutations permutations;
        if (auto problem = step_permutations(request, w.n, step, permutations))
            return *problem;
        // The test gets the prepared table itself and the columns already in the model as
        // conditions, not the residual kept here. Only the columns the decomposition kept are
        // passed, so dependent ones do not count twice.
        PermutationTestInput input;
        input.y = w.mat1;
        input.ld = w.ld_sites;
        input.n = w.n;
        input.p = w.p;
        input.centred_x = &centred_x;
        input.conditions = in_model;
        input.used = addition.kept;
        input.by = TestBy::model;
        const auto tested = permutation_test(input, permutations.permutations, threads, rda.keep_going);
        if (const auto* why = std::get_if<NoTest>(&tested)) {
            if (*why == NoTest::stopped)
                return run_failure({}, "stopped before the selection was done");
            summary.stop = "no gain";
            summary.stopped_at = tried;
            break;
        }
        const TestRow& row = std::get<PermutationTestResult>(tested).rows.front();
        tried.f = row.f.value_or(0.0);
        tried.p = row.p.value_or(1.0);
        summary.permutations = permutations.permutations.count;
        // A p equal to the limit still enters: with pin = 0.05, 0.05 is added and 0.051 ends the
        // selection.
        if (tried.p > request.pin) {
            summary.stop = "p";
            summary.stopped_at = tried;
            break;
        }
        summary.steps.push_back(tried);
        chosen.push_back(candidates[*best]);
        // Must go with add_to below: the next test conditions on in_model, while the next gains
        // are measured against the basis.
        in_model.insert(in_model.end(), addition.kept.begin(), addition.kept.end());
        add_to(current, addition, threads);
        now = best_adjusted;
        // Comes last because candidates[*best] is still read above. Erasing keeps the others in
        // design order, which the rule for ties needs.
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*best));
    }
    // No step got as far as a finished test, so the count asked for is reported.
    if (summary.permutations == 0)
        summary.permutations = request.steps.count;
    if (chosen.empty()) {
        // There is no stopped_at when no candidate had an adjusted R squared at all; the message
        // then reads "no candidate raises the adjusted R squared".
        std::string why = summary.stopped_at ? quoted(summary.stopped_at->term) : std::string("no candidate");
        if (summary.stop == "p")
            why += " (the best) has p = " + std::to_string(summary.stopped_at->p) + " > " + std::to_string(request.pin);
        else if (summary.stop == "scope")
            why += " (the best) passes the adjusted R squared of every candidate together";
        else
            why += " raises the adjusted R squared";
        return bad_input(rda.env_name, "the forward selection chose no term: " + why);
    }

    // 5. The RDA of the model chosen.
    SelectionOutcome outcome;
    outcome.design = design_part(design, chosen);
    RdaRequest fit = rda;
    fit.design = &outcome.design;
    // The table in mat1 has already been through prepare_species above, and the fit is told so.
    fit.species_prepared = true;
    auto fitted = run_rda(fit, notes);
    if (auto* problem = std::get_if<Problem>(&fitted))
        return *problem;
    outcome.rda = std::move(std::get<RdaOutcome>(fitted));
    // Moved only now, after the summary's last use; it goes into the fitted summary so that a
    // report finds both in one place.
    outcome.rda.summary.selection = std::move(summary);
    return outcome;
}

} // namespace

// The multiplier is odd, so with the same seed two different steps always give different states
// before mixing. Steps count from 1, since step 0 would leave the seed as it is.
std::uint64_t step_seed(std::uint64_t seed, std::int32_t step)
{
    // A stream of its own: the seed and the step mixed, so that step k's
    // permutations never depend on how many steps ran before.
    std::uint64_t state = seed ^ (std::uint64_t{0xD1B54A32D192ED03} * static_cast<std::uint32_t>(step));
    return splitmix64_next(state);
}

// Memory or thread failures thrown at any depth, the final fit included, become a Problem here.
std::variant<SelectionOutcome, Problem> run_selection(const SelectionRequest& request, std::vector<std::string>& notes)
{
    const WorkStorage& w = *request.rda.storage;
    try {
        return select_and_fit(request, notes);
    } catch (const std::bad_alloc&) {
        return out_of_memory("the forward selection on " + std::to_string(w.n) + " sites and " + std::to_string(w.p) +
                             " species");
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

} // namespace species_scores
