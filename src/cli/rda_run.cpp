#include "cli/rda_run.h"

#include <algorithm>

#include "table/explanatory_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"

namespace species_scores {

std::variant<std::unique_ptr<WorkStorage>, Problem> rda_storage_for(const Options& options, const LabelledTable& env,
                                                                    std::int32_t n, std::int32_t p)
{
    std::vector<ExplanatoryColumn> columns;
    if (!explanatory_columns(env, display_name(options.env), options.factors, columns)) {
        const auto design = design_from_columns(columns, n, {}, {});
        if (const auto* built = std::get_if<DesignMatrix>(&design))
            return rda_storage(n, p, *built);
    }
    // A table the design refuses is refused once its species are read:
    // until then it needs no more room than any RDA of these sites.
    DesignMatrix widest;
    widest.n = n;
    widest.q = std::max(1, n - 1);
    return rda_storage(n, p, widest);
}

std::optional<Problem> design_of(const Options& options, const LabelledTable& env, std::int32_t n,
                                 DesignMatrix& design)
{
    const std::string file = display_name(options.env);
    std::vector<ExplanatoryColumn> columns;
    if (auto failure = explanatory_columns(env, file, options.factors, columns))
        return failure;
    auto built = design_from_columns(columns, n, file, "; --site-names env=yes reads it as site names");
    if (auto* problem = std::get_if<Problem>(&built))
        return *problem;
    design = std::move(std::get<DesignMatrix>(built));
    return std::nullopt;
}

std::optional<Problem> test_request(const Options& options, std::int32_t n, int threads, TestRequest& test)
{
    test.by_margin = options.by_margin;
    test.keep_permutations = !options.save_permutations.empty();
    if (!options.permutations_file.empty()) {
        if (auto failure = read_permutations(options.permutations_file, n, threads, test.given, test.count))
            return failure;
        test.from_given = true;
        test.given_from = display_name(options.permutations_file);
    } else {
        test.count = options.permutations;
        test.seed = options.seed;
    }
    return std::nullopt;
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

} // namespace species_scores
