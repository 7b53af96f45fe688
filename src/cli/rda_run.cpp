/*
 * Prepares an RDA's inputs from the parsed options and the labelled tables, and hands the fitted
 * variables on to the biplot. The storage estimate works from the explanatory table alone and
 * falls back to an upper size where it has no design to measure. design_of sorts the columns of
 * both tables into conditions and constraints and fills the permutation restrictions, while
 * test_request settles where the permutations come from. Nothing is kept between calls: results
 * leave through return values and reference parameters, and a failure comes back as a Problem.
 */
#include "cli/rda_run.h"

#include <algorithm>
#include <cstdio>

#include "job/storage.h"
#include "table/explanatory_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"

namespace species_scores {

// Builds the design once just to measure it, then discards it. A problem met on the way is not
// reported here; it leads to the upper size at the end instead.
std::variant<std::unique_ptr<WorkStorage>, Problem> rda_storage_for(const Options& options, const LabelledTable& env,
                                                                    std::int32_t n, std::int32_t p)
{
    const bool distance_based = options.distance || !options.distances.empty();
    std::vector<ExplanatoryColumn> columns;
    // A partition's RDA takes columns of other tables too.
    if (!options.analysis.partition() &&
        !explanatory_columns(env, display_name(options.env), options.factors, columns, options.numerics)) {
        // The file name and the hint are left empty because a refusal from this trial design is
        // dropped, not shown.
        const auto design = design_from_columns(columns, n, {}, {});
        if (const auto* built = std::get_if<DesignMatrix>(&design))
            return distance_based ? storage_for(n, p, most_distance_axes(*built)) : rda_storage(n, p, *built);
    }
    // A table the design refuses is refused once its species are read:
    // until then it needs no more room than any RDA of these sites.
    DesignMatrix widest;
    widest.n = n;
    // Centred data of n sites span at most n - 1 axes, so 20 sites are given room for 19; a single
    // site still gets 1, which keeps the size positive.
    widest.q = std::max(1, n - 1);
    return distance_based ? storage_for(n, p, most_distance_axes(widest)) : rda_storage(n, p, widest);
}

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The columns of --blocks or --plots: NAME of either table.
std::optional<Problem> code_column(const char* option, const std::string& name,
                                   const std::vector<ExplanatoryColumn>& env,
                                   const std::vector<ExplanatoryColumn>& covariables, const std::string& file,
                                   std::vector<std::int32_t>& codes)
{
    // The explanatory table is searched first, so its column would win over a covariable of the
    // same name.
    for (const auto* columns : {&env, &covariables})
        for (const ExplanatoryColumn& column : *columns)
            if (column.name == name) {
                codes = codes_of(column);
                return std::nullopt;
            }
    return bad_input(file, std::string(option) + ": there is no column " + quoted(name));
}

} // namespace

// Fills design on success only, but restrictions may already be set when a later step fails, so a
// caller must not use either after a Problem.
std::optional<Problem> design_of(const Options& options, const LabelledTable& env, const LabelledTable& covariables,
                                 std::int32_t n, DesignMatrix& design,
                                 std::optional<PermutationRestrictions>& restrictions,
                                 const std::vector<std::int32_t>& block_codes,
                                 const std::vector<std::int32_t>& plot_codes)
{
    const std::string file = display_name(options.env);
    const std::string covariables_file = display_name(options.covariables);
    const bool have_covariables = !options.covariables.empty();
    // Each --factor names a column of one of the two tables.
    const std::vector<std::string> env_names = explanatory_names(env);
    const std::vector<std::string> covariable_names =
        have_covariables ? explanatory_names(covariables) : std::vector<std::string>{};
    std::vector<std::string> env_factors, covariable_factors;
    // Each name is looked up in the explanatory table first and goes to the list of the table that
    // has it, because the two tables are turned into columns by separate calls.
    for (const std::string& factor : options.factors) {
        if (std::find(env_names.begin(), env_names.end(), factor) != env_names.end())
            env_factors.push_back(factor);
        else if (std::find(covariable_names.begin(), covariable_names.end(), factor) != covariable_names.end())
            covariable_factors.push_back(factor);
        else
            return bad_input(file, "--factor: there is no column " + quoted(factor));
    }
    std::vector<ExplanatoryColumn> columns, extra;
    std::vector<std::string> env_numerics, covariable_numerics;
    // A name goes to the covariables only when they alone have it. An unknown name is not refused
    // here: it stays with the explanatory table's list and is passed to explanatory_columns.
    for (const std::string& numeric : options.numerics)
        (std::find(covariable_names.begin(), covariable_names.end(), numeric) != covariable_names.end() &&
                 std::find(env_names.begin(), env_names.end(), numeric) == env_names.end()
             ? covariable_numerics
             : env_numerics)
            .push_back(numeric);
    if (auto failure = explanatory_columns(env, file, env_factors, columns, env_numerics))
        return failure;
    if (have_covariables) {
        if (auto failure =
                explanatory_columns(covariables, covariables_file, covariable_factors, extra, covariable_numerics))
            return failure;
        for (const ExplanatoryColumn& column : extra)
            if (std::find(env_names.begin(), env_names.end(), column.name) != env_names.end())
                return bad_input(covariables_file, quoted(column.name) + " repeats a column of " + file +
                                                       "; a column is either a condition or a variable");
    }
    // The permutations' design.
    if (!options.blocks.empty() || !options.plots.empty() || options.restrictions.within != WithinType::free) {
        // Starts from the options' own settings and then fills in the codes. Codes handed in by
        // the caller win over a column name, so the name is looked up only when there are none.
        // When nothing asks for a restriction the optional stays as it came.
        restrictions = options.restrictions;
        if (!block_codes.empty())
            restrictions->blocks = block_codes;
        else if (!options.blocks.empty())
            if (auto failure = code_column("--blocks", options.blocks, columns, extra, file, restrictions->blocks))
                return failure;
        if (!plot_codes.empty())
            restrictions->plots = plot_codes;
        else if (!options.plots.empty())
            if (auto failure = code_column("--plots", options.plots, columns, extra, file, restrictions->plots))
                return failure;
    }
    // The conditions first, in the order named, then every covariable; the
    // constraints are the other columns of the explanatory table, less
    // those of the blocks and plots.
    std::vector<ExplanatoryColumn> ordered;
    // Conditions are sought among the explanatory columns alone; covariables need no naming, since
    // all of them become conditions below.
    for (const std::string& name : options.conditions) {
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const ExplanatoryColumn& column) { return column.name == name; });
        if (found == columns.end())
            return bad_input(file, "--condition: there is no column " + quoted(name));
        if (std::any_of(ordered.begin(), ordered.end(), [&](const ExplanatoryColumn& c) { return c.name == name; }))
            return bad_input(file, "--condition: " + quoted(name) + " is named twice");
        ordered.push_back(*found);
    }
    ordered.insert(ordered.end(), extra.begin(), extra.end());
    // This count is the border between the two parts of ordered. With explanatory columns A, B and
    // C, --condition B and a covariable Z, the order is B, Z, A, C and the border is 2.
    const std::size_t conditions = ordered.size();
    for (const ExplanatoryColumn& column : columns) {
        const bool condition = std::find(options.conditions.begin(), options.conditions.end(), column.name) !=
                               options.conditions.end();
        if (!condition && column.name != options.blocks && column.name != options.plots)
            ordered.push_back(column);
    }
    // No growth past the border means that no constraint was added.
    if (ordered.size() == conditions)
        return bad_input(file, "no column is left to constrain by: every one is a condition, the blocks or the plots");
    if (options.verbose) {
        std::string factors;
        for (const ExplanatoryColumn& column : ordered)
            if (column.factor)
                factors.append(factors.empty() ? " " : ", ")
                    .append(quoted(column.name))
                    .append(column.from_quotes ? " (every cell quoted)" : "");
        if (!factors.empty())
            std::fprintf(stderr, "%s: factors:%s\n", file.c_str(), factors.c_str());
    }
    // The border goes along as the last argument, so the order built above must not change before
    // this call.
    auto built = design_from_columns(ordered, n, file, "; --site-names env=yes reads it as site names", conditions);
    if (auto* problem = std::get_if<Problem>(&built))
        return *problem;
    design = std::move(std::get<DesignMatrix>(built));
    return std::nullopt;
}

// With a permutation file, the count comes from the file through read_permutations and the seed is
// left alone; otherwise the options give both.
std::optional<Problem> test_request(const Options& options, std::int32_t n, int threads, TestRequest& test)
{
    test.by = options.by;
    test.cutoff = options.axis_cutoff;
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
    // The options count axes from 1 and the score vectors from 0. Neither index is checked here,
    // so the caller must first make sure that the fit has both axes.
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
