/*
 * Fits an RDA or, when distances are asked for, a db-RDA, tests it by permutation and gathers
 * summary and scores in one outcome. run_rda guards fit_and_test, which prepares the species
 * table, fits, flips axes, fills the summary and hands over to test_and_score. The species table
 * in the work storage is shared and changed in place, so preparation comes before the fit, and the
 * species scores, which standardize it, come after the test and the weighted sums. Threads write
 * to separate elements and sums keep a fixed order, so that results do not depend on the number of
 * threads.
 */
#include "job/rda_job.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

#include "job/scores_job.h"
#include "job/storage.h"
#include "rda/householder_qr.h"
#include "rda/residual_axes.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Small work on one thread (the same bits on any number).
int work_threads(const RdaRequest& request)
{
    const WorkStorage& w = *request.storage;
    // The product estimates the work: 50 sites, 20 species, 4 columns and 999 permutations make 50
    // * 20 * 4 * 1000 = 4,000,000. Starting from a double keeps it from overflowing an int, and
    // max(..., 1) keeps an absent species table from making it zero.
    return threads_for_work(static_cast<double>(w.n) * std::max(w.p, 1) * std::max(request.design->q, 1) *
                                (1.0 + static_cast<double>(request.test.count)),
                            request.threads);
}

} // namespace

// The summary of a fitted RDA: everything a front end shows of the model.
RdaSummary summary_of(const DesignMatrix& design, const RdaResult& rda, std::int32_t n, std::int32_t p)
{
    RdaSummary s;
    s.sites = n;
    s.species = p;
    for (const std::int32_t c : rda.used)
        s.variables.push_back(design.names[static_cast<std::size_t>(c)]);
    // Constraints left out come first, then conditions left out, in one list.
    for (const std::int32_t c : rda.left_out)
        s.left_out.push_back(design.names[static_cast<std::size_t>(c)]);
    for (const std::int32_t c : rda.conditions_left_out)
        s.left_out.push_back(design.names[static_cast<std::size_t>(c)]);
    // Filled in only for a partial model; otherwise both members keep their initial state.
    if (design.conditions > 0) {
        for (const std::int32_t c : rda.conditions_used)
            s.conditions.push_back(design.names[static_cast<std::size_t>(c)]);
        s.conditional_variance = rda.conditional_variance;
    }
    s.total_variance = rda.total_variance;
    s.constrained_variance = rda.constrained_variance;
    s.unconstrained_variance = rda.unconstrained_variance;
    s.r_squared = r_squared(rda);
    s.adjusted_r_squared = adjusted_r_squared(rda, n);
    const std::vector<std::string> names = rda_axis_names(rda.axes);
    // Running sum of the eigenvalues: with a total variance of 10 and eigenvalues 4 and 2, the
    // proportions are 0.4 and 0.2 and the cumulative ones 0.4 and 0.6.
    double cumulative = 0.0;
    for (std::int32_t k = 0; k < rda.axes; ++k) {
        const double lambda = rda.eigenvalues[static_cast<std::size_t>(k)];
        cumulative = cumulative + lambda;
        s.axes.push_back(
            {names[static_cast<std::size_t>(k)], lambda, lambda / rda.total_variance, cumulative / rda.total_variance});
    }
    // Numeric terms get biplot scores here and factors get centroids in the next loop. term_of
    // leads from a column back to its term, whose name is shown instead of the column's.
    for (const std::int32_t c : rda.used) {
        const Term& term = design.terms[static_cast<std::size_t>(design.term_of[static_cast<std::size_t>(c)])];
        if (!term.factor)
            s.biplot.push_back({term.name, biplot_scores(rda, n, c)});
    }
    // Runs over the terms, not the used columns, so a constraining factor has a centroid for each
    // level even if some of its columns were left out.
    for (const Term& term : design.terms)
        if (term.factor && !term.condition)
            for (std::size_t level = 0; level < term.levels.size(); ++level)
                s.centroids.push_back({term.name + ":" + term.levels[level],
                                       centroid(rda, n, term.codes, static_cast<std::int32_t>(level))});
    return s;
}

// Checks that the flat list holds count rows of n values and that each row has every site number
// from 1 to n once. The partition calls it too, before it uses a given list.
std::optional<Problem> check_given(const TestRequest& test, std::int32_t n)
{
    const std::string name = test.given_from.empty() ? "permutations" : test.given_from;
    // This size is also what keeps the index k * n + s below within the list.
    if (test.given.size() != static_cast<std::size_t>(test.count) * static_cast<std::size_t>(n))
        return bad_input(name, "expected " + std::to_string(test.count) + " permutations of " + std::to_string(n) +
                                   " sites");
    std::vector<char> seen(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < test.count; ++k) {
        std::fill(seen.begin(), seen.end(), 0);
        for (std::int32_t s = 0; s < n; ++s) {
            const std::int32_t v = test.given[static_cast<std::size_t>(k * n + s)];
            // The range is tested first, because v - 1 indexes seen. With n values in range and
            // none repeated, none can be missing. For n = 3 the row 1 3 3 fails at its last value.
            if (v < 1 || v > n || seen[static_cast<std::size_t>(v - 1)] != 0)
                return bad_input(name, "row " + std::to_string(k + 1) + " is not a permutation of 1 ... " +
                                           std::to_string(n));
            seen[static_cast<std::size_t>(v - 1)] = 1;
        }
    }
    return std::nullopt;
}

namespace {

// What the test of a fitted model of n sites takes but its species: the
// centred design, the model's columns, and each term's among them.
PermutationTestInput test_input(std::int32_t n, const DesignMatrix& design, const RdaResult& rda,
                                const TestRequest& asked)
{
    // Holds pointers into rda, so rda has to outlive the test. The species part is left to the
    // callback, because an RDA tests the table and a db-RDA the Gower matrix.
    PermutationTestInput input;
    input.n = n;
    input.centred_x = &rda.centred_x;
    // Every constraint column, those left out too: a term by margin is
    // tested against the other terms as given (vegan's), whose columns may
    // span what the full model's decomposition left out of them.
    for (std::int32_t c = design.conditions; c < design.q; ++c)
        input.used.push_back(c);
    // Of the conditions, unlike the constraints, only the used columns are passed; those left out
    // add nothing to their span.
    input.conditions = rda.conditions_used;
    input.by = asked.by;
    input.site_scores = &rda.site_scores;
    input.axes = rda.axes;
    input.cutoff = asked.cutoff;
    for (const Term& term : design.terms) {
        if (term.condition)
            continue;
        input.terms.push_back(TestTerm{term.name, term.columns});
    }
    return input;
}

} // namespace

// Counts constraints and conditions together, as both take degrees of freedom: ranks 6 and 3 with
// 10 sites leave 10 - 1 - 9 = 0.
Problem untestable(const std::string& env_name, const RdaResult& rda, std::int32_t n)
{
    return bad_input(env_name, "the model has " + std::to_string(rda.rank + rda.condition_rank) +
                                   " explanatory columns for " + std::to_string(n) +
                                   " sites, which leaves no residual degree of freedom to test it against");
}

// Makes or checks the permutations, calls run for the statistics and writes the result into
// summary. Since the caller supplies run, nothing here depends on where the species data are. When
// a problem is returned, summary.test has not been set; terms that cannot be tested are only
// noted.
std::optional<Problem> test_model(const TestRequest& asked, const DesignMatrix& design, const RdaResult& rda,
                                  std::int32_t n, const std::string& env_name, const RunTest& run,
                                  RdaSummary& summary, std::vector<std::int32_t>* permutations_used,
                                  std::vector<std::string>& notes)
{
    Permutations permutations;
    permutations.count = asked.count;
    permutations.seed = asked.seed;
    // Free permutations are a design too: with few sites, every one of them.
    std::optional<PermutationDesign> scheme;
    {
        // Made even when the permutations are given, because those are checked against it. A
        // design that cannot be made comes back as the text of the reason.
        auto made = PermutationDesign::make(asked.restrictions ? *asked.restrictions : PermutationRestrictions{}, n);
        if (const auto* why = std::get_if<std::string>(&made))
            return bad_input(env_name, "the permutation design: " + *why);
        scheme = std::move(std::get<PermutationDesign>(made));
    }
    if (asked.from_given) {
        if (auto problem = check_given(asked, n))
            return problem;
        // check_given has already shown that each row is a permutation; here it must also respect
        // the restrictions. k + 1 makes the position and the message count from 1.
        if (scheme)
            for (std::int64_t k = 0; k < asked.count; ++k)
                if (auto why = scheme->check(asked.given.data() + k * n))
                    return bad_input_at(asked.given_from.empty() ? "permutations" : asked.given_from, k + 1, 0,
                                        "permutation " + std::to_string(k + 1) + " breaks the design: " + *why);
        permutations.given = &asked.given;
    } else if (scheme) {
        // Replaces the count set at the start: from here on permutations.count is the number made,
        // and zero means that no site can move.
        permutations = design_permutations(*scheme, asked.count, asked.seed);
        if (permutations.count == 0)
            return bad_input(env_name, "the permutation design leaves the sites nothing to permute");
    }
    // A given list is never called complete, whatever its length.
    const bool complete = !asked.from_given && scheme && scheme->complete_for(asked.count);
    const auto result = run(test_input(n, design, rda, asked), permutations);
    // A stopped test is a failure of the run, while a model without residual degrees of freedom is
    // a fault of the input, so the two return different kinds of problem.
    if (const auto* why = std::get_if<NoTest>(&result)) {
        if (*why == NoTest::stopped)
            return run_failure({}, "stopped before the permutation test was done");
        return untestable(env_name, rda, n);
    }
    const auto& tested = std::get<PermutationTestResult>(result);
    // Not an error: the other rows stand, and the note says why these terms have none. By terms a
    // term is compared with those before it, by margin with all the others, hence the two
    // wordings.
    if (!tested.aliased.empty()) {
        std::string names;
        for (const std::string& name : tested.aliased)
            names.append(names.empty() ? "" : ", ").append(quoted(name));
        const bool one = tested.aliased.size() == 1;
        if (asked.by == TestBy::terms)
            notes.push_back(names + (one ? " adds" : " add") + " nothing to the terms before " +
                            (one ? "it; it has" : "them; they have") + " no test by terms");
        else
            notes.push_back(names + (one ? " adds" : " add") + " nothing to the other terms; " +
                            (one ? "it has" : "they have") + " no test by margin");
    }
    RdaTestSummary test;
    test.permutations = permutations.count;
    test.complete = complete;
    // Either the source of a given list or the seed is recorded, never both, so that the summary
    // tells how to repeat the test.
    if (asked.from_given)
        test.file = asked.given_from;
    else
        test.seed = asked.seed;
    test.by = asked.by == TestBy::model    ? "model"
              : asked.by == TestBy::margin ? "margin"
              : asked.by == TestBy::terms  ? "terms"
                                           : "axis";
    test.rows = tested.rows;
    summary.test = std::move(test);
    if (asked.keep_permutations && permutations_used != nullptr) {
        permutations_used->resize(static_cast<std::size_t>(permutations.count) * static_cast<std::size_t>(n));
        // fill counts permutations from 1, while the rows start at offset 0: with n = 4 the third
        // one is written at offset 8.
        for (std::int64_t k = 1; k <= permutations.count; ++k)
            permutations.fill(k, n, permutations_used->data() + (k - 1) * n);
    }
    return std::nullopt;
}

namespace {

// The permutation test of the fitted RDA, into the outcome, on up to
// `threads` threads: a db-RDA's statistics are traces of its permuted
// Gower matrix.
std::optional<Problem> test_rda(const RdaRequest& request, const WorkStorage& w, RdaOutcome& outcome,
                                std::vector<std::string>& notes, int threads)
{
    // Takes the input by value, so that it can add the species table to its own copy. The db-RDA
    // branch returns before that, leaving y, ld and p as they were.
    const RunTest run = [&](PermutationTestInput input, const Permutations& permutations) {
        if (outcome.dbrda)
            return cross_product_test(input, outcome.gower.data(), w.n, 1.0, permutations, threads,
                                      request.keep_going);
        input.y = w.mat1;
        input.ld = w.ld_sites;
        input.p = w.p;
        return permutation_test(input, permutations, threads, request.keep_going);
    };
    return test_model(request.test, *request.design, outcome.rda, w.n, request.env_name, run, outcome.summary,
                      &outcome.permutations_used, notes);
}

// Each species column centred and divided by its standard deviation
// (divisor n - 1), each column on its own, sums in site order.
std::optional<Problem> scale_species(const RdaRequest& request, WorkStorage& w)
{
    // One flag per species, written only by the thread that has the column. Reporting waits for
    // all threads, so the message names the first constant species in table order however the work
    // was split.
    std::vector<std::int32_t> constant(static_cast<std::size_t>(w.p), 0);
    split_range(w.p, work_threads(request), 1, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t j = first; j < last; ++j) {
            double* y = w.mat1 + j * static_cast<std::int64_t>(w.ld_sites);
            double sum = 0.0;
            for (std::int32_t i = 0; i < w.n; ++i)
                sum = sum + y[i];
            const double mean = sum / static_cast<double>(w.n);
            double ss = 0.0;
            for (std::int32_t i = 0; i < w.n; ++i)
                ss = ss + (y[i] - mean) * (y[i] - mean);
            // For the values 1, 2, 3 the mean is 2, ss is 2 and sd is 1, so the column becomes -1,
            // 0, 1.
            const double sd = std::sqrt(ss / static_cast<double>(w.n - 1));
            // The negation also catches NaN, as with a single site, where ss / (n - 1) is 0 / 0.
            // The column is left as it is, but others may already be scaled when the problem is
            // returned.
            if (!(sd > 0.0)) {
                constant[static_cast<std::size_t>(j)] = 1;
                continue;
            }
            for (std::int32_t i = 0; i < w.n; ++i)
                y[i] = (y[i] - mean) / sd;
        }
    });
    for (std::size_t j = 0; j < constant.size(); ++j)
        if (constant[j] != 0) {
            const std::string name =
                j < request.species_names.size() ? quoted(request.species_names[j]) : std::to_string(j + 1);
            return bad_input(request.species.name, "species " + name +
                                                       " has the same value at every site; it has no variance to "
                                                       "scale to one");
        }
    return std::nullopt;
}

// vegan's scores in scaling 0 (unit_scores), and the weighted sums Y_c v
// of the species table as the RDA had it, each (site, axis) a sum over
// species in order.
VeganScores unscaled_scores(const RdaRequest& request, const WorkStorage& w, const RdaOutcome& outcome)
{
    const RdaResult& rda = outcome.rda;
    // Takes in the column biplot and the summary's centroids, so both must be filled before this
    // method is called.
    VeganScores s = unit_scores(rda, w.n, w.p, outcome.column_biplot, outcome.summary.centroids);
    if (!request.weighted_sums)
        return s;
    s.wa.assign(static_cast<std::size_t>(w.n) * static_cast<std::size_t>(rda.axes), 0.0);
    // The species table centred and, in a partial model, freed of the
    // conditions (vegan's weighted sums are of what the conditions leave),
    // a block of species at a time; each (site, axis) sum in species order.
    std::vector<double> z;
    for (const std::int32_t c : rda.conditions_used)
        z.insert(z.end(), rda.centred_x.begin() + static_cast<std::ptrdiff_t>(c) * w.n,
                 rda.centred_x.begin() + static_cast<std::ptrdiff_t>(c + 1) * w.n);
    // Without conditions z is empty and the rank is 0, so the species are only centred below.
    const HouseholderQr conditions =
        householder_qr(std::move(z), w.n, static_cast<std::int32_t>(rda.conditions_used.size()), alias_tolerance);
    // Limits the working copy to n * 64 values however many species there are; 150 species go in
    // blocks of 64, 64 and 22.
    constexpr std::int32_t block = 64;
    const int threads = work_threads(request);
    std::vector<double> e(static_cast<std::size_t>(w.n) * block);
    for (std::int32_t first = 0; first < w.p; first += block) {
        const std::int32_t count = std::min(block, w.p - first);
        split_range(count, threads, 1, [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t b = from; b < to; ++b) {
                double* column = e.data() + b * w.n;
                centre_columns(w.mat1 + (first + b) * static_cast<std::int64_t>(w.ld_sites), w.ld_sites, column, w.n,
                               1, nullptr, 1);
                if (conditions.rank > 0) {
                    // Removes the conditions: Q transposed gives coordinates whose first rank
                    // entries lie along them, these are set to zero, and Q turns the rest back
                    // into values per site.
                    apply_qt_column(conditions, column);
                    std::fill(column, column + conditions.rank, 0.0);
                    apply_q(conditions, column, w.n, 1, 1);
                }
            }
        });
        // Split by sites, not by species, so that no two threads add to the same element and each
        // sum still takes its species in order.
        split_range(w.n, threads, 64, [&](std::int64_t from, std::int64_t to) {
            for (std::int32_t b = 0; b < count; ++b) {
                const double* column = e.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(w.n);
                for (std::int32_t c = 0; c < rda.axes; ++c) {
                    // Axis c starts at c * p. The block index b picks the column of e, while first
                    // + b is the species' position in the whole table.
                    const double v = rda.species_axes[static_cast<std::size_t>(c) * static_cast<std::size_t>(w.p) +
                                                      static_cast<std::size_t>(first + b)];
                    double* sum = s.wa.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(w.n);
                    for (std::int64_t i = from; i < to; ++i)
                        sum[i] = sum[i] + column[i] * v;
                }
            }
        });
    }
    // Divided only once the last block is in; doing it per block would shrink the earlier blocks'
    // share again and again.
    const std::vector<double> norm = axis_lengths(rda, w.n);
    for (std::size_t c = 0; c < norm.size(); ++c)
        for (std::size_t i = 0; i < static_cast<std::size_t>(w.n); ++i)
            s.wa[c * static_cast<std::size_t>(w.n) + i] = s.wa[c * static_cast<std::size_t>(w.n) + i] / norm[c];
    return s;
}

// What a db-RDA's summary says beyond an RDA's: its axes named dbRDA1
// ..., its distance, the constant added, R squared as vegan's
// RsquareAdj() of a dbrda, and the residual part's axes.
void describe_dbrda(const RdaRequest& request, const DbrdaResult& result, RdaSummary& s)
{
    const DistanceRequest& asked = *request.distance;
    // summary_of has already named the axes RDA1 and so on, so the prefix is all that is missing.
    for (std::size_t k = 0; k < s.axes.size(); ++k)
        s.axes[k].name = "db" + s.axes[k].name;
    s.distance = asked.method ? std::string(distance_method_name(*asked.method)) + (asked.binary ? " (binary)" : "")
                              : std::string("given");
    if (asked.add != AdditiveConstant::none)
        s.additive_constant = result.additive_constant;
    // Overwrites the values that summary_of worked out from the RDA result.
    s.r_squared = result.r_squared;
    s.adjusted_r_squared = result.adjusted_r_squared;
}

// The residual axes of a db-RDA into its summary, once decomposed.
void describe_residual(const DbrdaResult& result, RdaSummary& s)
{
    // Real and imaginary axes are numbered apart: eigenvalues 3, 1 and -0.5 become MDS1, MDS2 and
    // iMDS1.
    std::int32_t real = 0, imaginary = 0;
    // Goes on from the constrained part. A negative eigenvalue lowers the sum, so the cumulative
    // proportion need not rise from axis to axis.
    double cumulative = result.rda.constrained_variance;
    for (const double lambda : result.residual_eigenvalues) {
        const bool negative = lambda < 0.0;
        const std::string name = negative ? "iMDS" + std::to_string(++imaginary) : "MDS" + std::to_string(++real);
        cumulative = cumulative + lambda;
        s.unconstrained_axes.push_back(
            {name, lambda, lambda / result.rda.total_variance, cumulative / result.rda.total_variance});
    }
    s.unconstrained_variance = result.residual_variance;
}

// The site named as messages name it.
std::string site_name(const RdaRequest& request, std::int32_t site)
{
    // Sites count from 1. A site without a name is given by its number.
    const auto index = static_cast<std::size_t>(site - 1);
    return index < request.site_names.size() ? quoted(request.site_names[index]) : std::to_string(site);
}

// A db-RDA: the distances, computed or given, and their analysis on the
// design.
std::optional<Problem> fit_dbrda(const RdaRequest& request, const WorkStorage& w, RdaOutcome& outcome,
                                 ResidualPart& residual)
{
    const DistanceRequest& asked = *request.distance;
    const DesignMatrix& design = *request.design;
    Distances computed;
    // Points at the distances computed here or at those in the request. The computed ones are
    // declared outside the branch because d is still read when the Gower matrix is built.
    const double* d = nullptr;
    if (asked.method) {
        if (auto failure = compute_distances(w.mat1, w.ld_sites, w.n, w.p, *asked.method, asked.binary,
                                             work_threads(request), computed)) {
            // A failure may concern one site, a pair or the table as a whole; only site numbers
            // above 0 go into the message.
            std::string text = failure->text;
            if (failure->site > 0)
                text = "site " + site_name(request, failure->site) +
                       (failure->other_site > 0 ? " and site " + site_name(request, failure->other_site) : "") +
                       ": " + text;
            return bad_input(request.species.name, text);
        }
        d = computed.d.data();
    } else {
        d = asked.given->data();
    }
    DbrdaInput input;
    input.d = d;
    input.n = w.n;
    input.square_root = asked.square_root;
    input.add = asked.add;
    input.x = design.x;
    input.q = design.q;
    input.conditions = design.conditions;
    DbrdaResult result;
    // Also fills residual, which is decomposed later, beside the test.
    if (auto failure = compute_dbrda(input, work_threads(request), result, &residual))
        return bad_input(request.env_name, failure->text);
    // Gower's centred matrix -1/2 H D^2 H of the distances as analysed
    // (their roots, the constant added, the divisor), for the tests.
    // Columns, or blocks of rows, shared among the threads: every element
    // and every sum is computed as by one thread.
    const auto n = static_cast<std::size_t>(w.n);
    const int threads = work_threads(request);
    std::vector<double>& g = outcome.gower;
    // The diagonal keeps this zero. The loop skips it, as a constant belongs between different
    // sites only.
    g.assign(n * n, 0.0);
    split_range(w.n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (auto j = static_cast<std::size_t>(first); j < static_cast<std::size_t>(last); ++j)
            for (std::size_t i = 0; i < n; ++i) {
                if (i == j)
                    continue;
                // The order matters: root, then constant, then divisor. With d = 3 and divisor 1,
                // a Lingoes constant of 3.5 gives sqrt(9 + 7) = 4 and a Cailliez constant of 1
                // gives 3 + 1 = 4; either way g gets -0.5 * 16 = -8.
                double dij = d[j * n + i];
                if (asked.square_root)
                    dij = std::sqrt(dij);
                if (asked.add == AdditiveConstant::lingoes && result.additive_constant != 0.0)
                    dij = std::sqrt(dij * dij + 2.0 * result.additive_constant);
                else if (asked.add == AdditiveConstant::cailliez && result.additive_constant != 0.0)
                    dij = dij + result.additive_constant;
                dij = dij / result.divisor;
                g[j * n + i] = -0.5 * dij * dij;
            }
    });
    // Each row's mean summed over the columns in order, read column by
    // column.
    std::vector<double> row_means(n, 0.0);
    // The threads share out the rows, so each adds only to its own elements of row_means while
    // reading every column.
    split_range(w.n, threads, 64, [&](std::int64_t first, std::int64_t last) {
        for (std::size_t j = 0; j < n; ++j)
            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
                row_means[i] = row_means[i] + g[j * n + i] / static_cast<double>(n);
    });
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        mean = mean + row_means[i] / static_cast<double>(n);
    // Takes the matrix as symmetric, so that row_means serves for the columns too. It has to
    // follow the means, because it overwrites the values they are made from.
    split_range(w.n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (auto j = static_cast<std::size_t>(first); j < static_cast<std::size_t>(last); ++j)
            for (std::size_t i = 0; i < n; ++i)
                g[j * n + i] = g[j * n + i] - row_means[i] - row_means[j] + mean;
    });
    // Copied before result is moved away. With its own copy the test can read outcome.rda while
    // the residual part is decomposed into outcome.dbrda.
    outcome.rda = result.rda;
    outcome.dbrda = std::move(result);
    return std::nullopt;
}

} // namespace

// Changes the species table in the storage itself, so a second call would transform the
// transformed values. A caller that has run it sets species_prepared to keep run_rda from doing so
// again.
std::optional<Problem> prepare_species(const RdaRequest& request)
{
    WorkStorage& w = *request.storage;
    if (w.p == 0) // a db-RDA of given distances: no species table
        return std::nullopt;
    if (auto problem = transform_species(w, request.transform, request.species, work_threads(request)))
        return problem;
    // Scaling follows the transformation, so it is the transformed values that end up with a
    // standard deviation of one.
    if (request.scale)
        return scale_species(request, w);
    return std::nullopt;
}

namespace {

std::optional<Problem> test_and_score(const RdaRequest& request, WorkStorage& w, RdaOutcome& outcome,
                                      std::vector<std::string>& notes, int threads);

// Each step finds the species table as it needs it: prepare, fit, settle the axes, fill storage
// and summary, then test and score. Notes added before a problem is met stay in the caller's list.
std::variant<RdaOutcome, Problem> fit_and_test(const RdaRequest& request, std::vector<std::string>& notes)
{
    WorkStorage& w = *request.storage;
    const DesignMatrix& design = *request.design;
    if (!request.species_prepared)
        if (auto problem = prepare_species(request))
            return *problem;
    RdaOutcome outcome;
    ResidualPart residual;
    if (request.distance) {
        if (auto problem = fit_dbrda(request, w, outcome, residual))
            return *problem;
    } else {
        RdaInput input;
        input.y = w.mat1;
        input.ld = w.ld_sites;
        input.n = w.n;
        input.p = w.p;
        input.x = design.x;
        input.q = design.q;
        input.conditions = design.conditions;
        outcome.rda = compute_rda(input, work_threads(request));
    }
    // A reference, so the flips made below through outcome.rda are seen by every later use of rda.
    const RdaResult& rda = outcome.rda;
    if (rda.axes == 0)
        return bad_input(request.env_name, "the explanatory variables explain none of the species table's variance");
    // The storage was sized by the design: an RDA with more axes than
    // that is a fault of ours, never a cut.
    if (rda.axes > w.room_columns)
        return run_failure({}, "the RDA has " + std::to_string(rda.axes) + " axes where the storage has room for " +
                                   std::to_string(w.room_columns));
    // Flipped before the storage, the summary and the scores are filled from the axes, so that all
    // of them carry the same sign. An axis listed twice is turned back again.
    for (const std::int32_t axis : request.flip) {
        if (axis < 1 || axis > rda.axes)
            return bad_input("there is no axis " + std::to_string(axis) + " to flip: the RDA has " +
                             std::to_string(rda.axes) + (rda.axes == 1 ? " axis" : " axes"));
        const auto c = static_cast<std::size_t>(axis - 1);
        for (std::size_t i = 0; i < static_cast<std::size_t>(w.n); ++i)
            outcome.rda.site_scores[c * static_cast<std::size_t>(w.n) + i] =
                -outcome.rda.site_scores[c * static_cast<std::size_t>(w.n) + i];
        // Without species axes only the site scores are there to turn.
        if (!outcome.rda.species_axes.empty())
            for (std::size_t j = 0; j < static_cast<std::size_t>(w.p); ++j)
                outcome.rda.species_axes[c * static_cast<std::size_t>(w.p) + j] =
                    -outcome.rda.species_axes[c * static_cast<std::size_t>(w.p) + j];
    }
    for (const std::int32_t column : rda.conditions_left_out)
        notes.push_back(quoted(design.names[static_cast<std::size_t>(column)]) +
                        " is a linear combination of the conditions before it; left out");
    for (const std::int32_t column : rda.left_out)
        notes.push_back(quoted(design.names[static_cast<std::size_t>(column)]) +
                        (design.conditions > 0 ? " is a linear combination of the conditions and the variables before "
                                                 "it; left out"
                                               : " is a linear combination of the variables before it; left out"));
    // The storage takes the site scores as its m columns. Its columns lie ld_sites apart and those
    // of the result n apart, so they are copied one by one.
    w.m = rda.axes;
    for (std::int32_t c = 1; c <= w.m; ++c)
        std::copy_n(rda.site_scores.data() + at(1, c, w.n), w.n, w.mat2 + at(1, c, w.ld_sites));
    // Lets the caller refuse the number of axes before the work of the test and the scores.
    if (request.check_axes)
        if (auto problem = request.check_axes(rda.axes))
            return *problem;
    outcome.summary = summary_of(design, rda, w.n, w.p);
    if (outcome.dbrda) {
        describe_dbrda(request, *outcome.dbrda, outcome.summary);
    } else {
        // By default residual axes are computed only if the smaller side of the species table is
        // at most 1000.
        const bool cheap = std::min(w.n, w.p) <= 1000;
        const std::int32_t most = request.unconstrained ? *request.unconstrained : (cheap ? 0 : -1);
        // An explicit 0 asks for no residual axes, while the default 0 is passed on to
        // residual_eigenvalues; the second condition tells them apart. The default of -1 skips a
        // large table.
        if (most >= 0 && !(request.unconstrained && *request.unconstrained == 0)) {
            double cumulative = rda.constrained_variance;
            std::int32_t k = 0;
            for (const double lambda :
                 residual_eigenvalues(w.mat1, w.ld_sites, w.n, w.p, rda, most, work_threads(request))) {
                cumulative = cumulative + lambda;
                outcome.summary.unconstrained_axes.push_back({"PC" + std::to_string(++k), lambda,
                                                              lambda / rda.total_variance,
                                                              cumulative / rda.total_variance});
            }
        }
    }
    // Has an entry for each used column, those of factors included, which the summary's biplot
    // leaves out. unscaled_scores reads it, so it must be complete before the tasks start.
    for (const std::int32_t c : rda.used)
        outcome.column_biplot.push_back({design.names[static_cast<std::size_t>(c)], biplot_scores(rda, w.n, c)});
    // A db-RDA's residual part is decomposed beside the test and the
    // species scores, which do not need it, on a thread or two of its own.
    const int threads = work_threads(request);
    // With 8 threads the residual part gets 2 and the rest 6; with 4 it gets 1 and the rest 3. A
    // single thread still gives 1 to each, as neither may be zero.
    const int residual_threads = std::max(1, std::min(2, threads / 4));
    const int other_threads = outcome.dbrda ? std::max(1, threads - residual_threads) : threads;
    std::optional<DbrdaFailure> undecomposed;
    std::optional<Problem> problem;
    // A plain RDA has only task 0. When both run they keep apart: task 1 works on residual and
    // outcome.dbrda, task 0 on the summary, scores, notes and storage, and each leaves its failure
    // in its own variable.
    run_tasks(outcome.dbrda ? 2 : 1, 2, [&](std::int64_t task) {
        if (task == 1)
            undecomposed = decompose_residual(residual, residual_threads, *outcome.dbrda);
        else
            problem = test_and_score(request, w, outcome, notes, other_threads);
    });
    // Looked at only when both tasks have ended. If both failed, the residual part's failure is
    // the one returned.
    if (undecomposed)
        return bad_input(request.env_name, undecomposed->text);
    if (problem)
        return *problem;
    // Waits for both tasks, since one makes the residual eigenvalues and the other writes to the
    // same summary.
    if (outcome.dbrda)
        describe_residual(*outcome.dbrda, outcome.summary);
    return outcome;
}

// The part of a fit after its summary, on up to `threads` threads: the
// test, vegan's scores and the program's species scores.
std::optional<Problem> test_and_score(const RdaRequest& request, WorkStorage& w, RdaOutcome& outcome,
                                      std::vector<std::string>& notes, int threads)
{
    const RdaResult& rda = outcome.rda;
    // Comes first, because an RDA's test reads the species table as it was fitted, and
    // compute_species_scores changes it.
    if (request.test.count > 0)
        if (auto problem = test_rda(request, w, outcome, notes, threads))
            return *problem;
    // Asking for a scaling implies the unscaled scores, since the scaled ones are made from them.
    if ((request.vegan_scores || request.scaling) && !outcome.dbrda) {
        outcome.vegan_unscaled = unscaled_scores(request, w, outcome);
        if (request.scaling) {
            outcome.vegan = in_scaling(*outcome.vegan_unscaled, rda.eigenvalues, rda.total_variance, *request.scaling);
            outcome.summary.scaling = *request.scaling;
            outcome.summary.scaling_constant = outcome.vegan->constant;
            // Replaces what summary_of put in, so that the summary shows biplot and centroids in
            // the same scaling as the scores.
            outcome.summary.biplot = outcome.vegan->biplot;
            outcome.summary.centroids = outcome.vegan->centroids;
        }
    }
    // The scores last: they standardize the species table in place. A
    // db-RDA of given distances may have no species.
    if (w.p > 0)
        compute_species_scores(w, Source::rda, request.diagnostics ? &outcome.diagnostics : nullptr, threads);
    return std::nullopt;
}

} // namespace

std::variant<DesignMatrix, Problem> design_from_columns(const std::vector<ExplanatoryColumn>& columns,
                                                        std::int32_t n, const std::string& file,
                                                        const std::string& every_site_hint, std::size_t conditions)
{
    DesignMatrix design;
    // The hint is the caller's own wording, added only to failures marked every_site.
    if (auto failure = build_design(columns, n, design, conditions))
        return bad_input(file, failure->text + (failure->every_site ? every_site_hint : std::string()));
    return design;
}

// Numbers the distinct values from 1 in sorted order, not in order of appearance: b, a, b has the
// levels a and b and becomes 2, 1, 2.
std::vector<std::int32_t> codes_of(const ExplanatoryColumn& column)
{
    std::vector<std::int32_t> codes;
    if (column.factor) {
        std::vector<std::string> levels = column.texts;
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        // lower_bound lands on the text itself, since levels holds every text of the column; it
        // needs the sorting done above.
        for (const std::string& text : column.texts)
            codes.push_back(static_cast<std::int32_t>(std::lower_bound(levels.begin(), levels.end(), text) -
                                                      levels.begin()) +
                            1);
    } else {
        // Sorted as numbers, so 9 comes before 10, which it would not as text.
        std::vector<double> levels = column.values;
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        for (const double value : column.values)
            codes.push_back(static_cast<std::int32_t>(std::lower_bound(levels.begin(), levels.end(), value) -
                                                      levels.begin()) +
                            1);
    }
    return codes;
}

// Leaves the number of species out of the bound, as distances may be given without any. Centring
// takes one dimension from the sites, and the lower limit of 1 keeps at least one column.
std::int32_t most_distance_axes(const DesignMatrix& design) { return std::max(1, std::min(design.q, design.n - 1)); }

// With 5 columns, 3 species and 10 sites, the least of 5, 3 and 9 gives room for 3 axes.
std::int32_t most_axes(const DesignMatrix& design, std::int32_t p)
{
    return std::max(1, std::min({design.q, p, design.n - 1}));
}

// Sizes the storage by the most axes the model could have; fit_and_test returns a failure if a fit
// has more than fit in it.
std::variant<std::unique_ptr<WorkStorage>, Problem> rda_storage(std::int32_t n, std::int32_t p,
                                                                const DesignMatrix& design)
{
    return storage_for(n, p, most_axes(design, p));
}

// Turns a failed allocation and a thread that cannot start into problems; other exceptions go on
// to the caller. The storage must have been made for this design, as its columns limit the axes.
std::variant<RdaOutcome, Problem> run_rda(const RdaRequest& request, std::vector<std::string>& notes)
{
    const WorkStorage& w = *request.storage;
    try {
        return fit_and_test(request, notes);
    } catch (const std::bad_alloc&) {
        return out_of_memory("the RDA of " + std::to_string(w.n) + " sites and " + std::to_string(w.p) +
                             " species on " + std::to_string(request.design->q) + " explanatory columns");
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

// Zero axes give an empty list. describe_dbrda puts db in front of these names, so a change of
// prefix shows there too.
std::vector<std::string> rda_axis_names(std::int32_t k)
{
    std::vector<std::string> names;
    for (std::int32_t c = 1; c <= k; ++c)
        names.push_back("RDA" + std::to_string(c));
    return names;
}

} // namespace species_scores
