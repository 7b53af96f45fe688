#include "cli/rda_run.h"

#include <algorithm>
#include <cstdio>

#include "table/explanatory_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"
#include "job/rda_job.h"
#include "rda/permutation_anova.h"

namespace species_scores {

std::optional<Problem> analyse(const Options& options, WorkStorage& w, const LabelledTable& env, std::int32_t room,
                               int threads, RdaRun& run)
{
    const std::string file = display_name(options.env);
    std::vector<ExplanatoryColumn> columns;
    if (auto failure = explanatory_columns(env, file, options.factors, columns))
        return failure;
    if (auto failure = build_design(columns, w.n, run.design)) {
        std::string text = failure->text;
        if (failure->every_site)
            text += "; --site-names env=yes reads it as site names";
        return bad_input(file, text);
    }
    run.rda = fit_rda(w, run.design, room, threads);
    if (run.rda.axes == 0)
        return bad_input(file, "the explanatory variables explain none of the species table's variance");
    for (const std::int32_t column : run.rda.left_out)
        std::fprintf(stderr,
                     "species-scores: %s: \"%s\" is a linear combination of the variables before it; "
                     "left out\n",
                     file.c_str(), run.design.names[static_cast<std::size_t>(column)].c_str());
    return std::nullopt;
}

std::vector<std::string> rda_axis_names(std::int32_t k)
{
    std::vector<std::string> names;
    for (std::int32_t c = 1; c <= k; ++c)
        names.push_back("RDA" + std::to_string(c));
    return names;
}

RdaSummary summary_of(const RdaRun& run, std::int32_t n, std::int32_t p)
{
    const RdaResult& rda = run.rda;
    const DesignMatrix& design = run.design;
    RdaSummary s;
    s.sites = n;
    s.species = p;
    for (const std::int32_t c : rda.used)
        s.variables.push_back(design.names[static_cast<std::size_t>(c)]);
    for (const std::int32_t c : rda.left_out)
        s.left_out.push_back(design.names[static_cast<std::size_t>(c)]);
    s.total_variance = rda.total_variance;
    s.constrained_variance = rda.constrained_variance;
    s.r_squared = rda.constrained_variance / rda.total_variance;
    const std::int64_t residual_df = std::int64_t{n} - rda.rank - 1;
    if (residual_df > 0)
        s.adjusted_r_squared =
            1.0 - (1.0 - s.r_squared) * static_cast<double>(n - 1) / static_cast<double>(residual_df);
    const std::vector<std::string> names = rda_axis_names(rda.axes);
    double cumulative = 0.0;
    for (std::int32_t k = 0; k < rda.axes; ++k) {
        const double lambda = rda.eigenvalues[static_cast<std::size_t>(k)];
        cumulative = cumulative + lambda;
        s.axes.push_back(
            {names[static_cast<std::size_t>(k)], lambda, lambda / rda.total_variance, cumulative / rda.total_variance});
    }
    for (const std::int32_t c : rda.used) {
        const Term& term = design.terms[static_cast<std::size_t>(design.term_of[static_cast<std::size_t>(c)])];
        if (!term.factor)
            s.biplot.push_back({term.name, biplot_scores(rda, n, c)});
    }
    for (const Term& term : design.terms)
        if (term.factor)
            for (std::size_t level = 0; level < term.levels.size(); ++level)
                s.centroids.push_back({term.name + ":" + term.levels[level],
                                       centroid(rda, n, term.codes, static_cast<std::int32_t>(level))});
    return s;
}

void add_variables(const RdaSummary& summary, const Options& options, BiplotData& data)
{
    const auto x = static_cast<std::size_t>(options.axis_x - 1), y = static_cast<std::size_t>(options.axis_y - 1);
    for (const NamedScores& variable : summary.biplot) {
        data.variable_x.push_back(variable.scores[x]);
        data.variable_y.push_back(variable.scores[y]);
        data.variable_names.push_back(variable.name);
    }
    for (const NamedScores& level : summary.centroids) {
        data.centroid_x.push_back(level.scores[x]);
        data.centroid_y.push_back(level.scores[y]);
        data.centroid_names.push_back(level.name);
    }
}

// The permutation test of an RDA run, into its summary; the permutations
// used, for --save-permutations.
std::optional<Problem> test_by_permutation(const Options& options, const WorkStorage& w, const RdaRun& run, int threads,
                                           RdaSummary& summary, std::vector<std::int32_t>& used)
{
    Permutations permutations;
    std::vector<std::int32_t> given;
    if (!options.permutations_file.empty()) {
        if (auto failure = read_permutations(options.permutations_file, w.n, threads, given, permutations.count))
            return failure;
        permutations.given = &given;
    } else {
        permutations.count = options.permutations;
        permutations.seed = options.seed;
    }
    const auto outcome =
        permutation_test(permutation_input(w, run.design, run.rda, options.by_margin), permutations, threads);
    const auto* result = std::get_if<PermutationTestResult>(&outcome);
    if (result == nullptr)
        return bad_input(display_name(options.env), "the model has " + std::to_string(run.rda.rank) +
                                                        " explanatory columns for " + std::to_string(w.n) +
                                                        " sites, which leaves no residual degree of freedom to test "
                                                        "it against");
    if (!result->aliased.empty()) {
        std::string names;
        for (const std::string& name : result->aliased)
            names.append(names.empty() ? "\"" : ", \"").append(name).append("\"");
        const bool one = result->aliased.size() == 1;
        std::fprintf(stderr, "species-scores: %s: %s %s nothing to the other terms; %s no test by margin\n",
                     display_name(options.env).c_str(), names.c_str(), one ? "adds" : "add",
                     one ? "it has" : "they have");
    }
    RdaTestSummary test;
    test.permutations = permutations.count;
    if (options.permutations_file.empty())
        test.seed = options.seed;
    else
        test.file = display_name(options.permutations_file);
    test.by = options.by_margin ? "margin" : "model";
    test.rows = result->rows;
    summary.test = test;
    if (!options.save_permutations.empty()) {
        used.resize(static_cast<std::size_t>(permutations.count) * static_cast<std::size_t>(w.n));
        for (std::int64_t k = 1; k <= permutations.count; ++k)
            permutations.fill(k, w.n, used.data() + (k - 1) * w.n);
    }
    return std::nullopt;
}

} // namespace species_scores
