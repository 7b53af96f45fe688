/*
 * Turns the texts of the selection and partition options into settled options, then runs the
 * constrained ordination that those options ask for. Control passes through in a fixed order:
 * take_partition_tables may fill in the explanatory table, settle_analysis_options checks the
 * texts against the rest of the line, and run_analysis later reads the result back from
 * options.analysis. A partition first gets one joint design built from its groups, while a
 * selection or a plain run keeps the request it was given. Failures travel back as a Problem, and
 * the first one found ends the step.
 */
#include "cli/selection_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "job/partition_job.h"
#include "job/seed.h"
#include "job/selection_job.h"
#include "report/venn_geometry.h"
#include "table/chunked_table.h"
#include "table/explanatory_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"

namespace species_scores {

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Problems with the line itself go through here and carry no file name, unlike the bad_input calls
// further down that name the table at fault.
Problem usage_error(const std::string& text) { return bad_input(text); }

// NAME[,NAME...] lists into names.
std::optional<Problem> names_in(const std::vector<std::string>& texts, const char* option,
                                std::vector<std::string>& names)
{
    // Names are appended, so several texts build one list in the order given. The text "a,b"
    // yields "a" and then "b".
    for (const std::string& text : texts) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = text.find(',', from);
            const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // Catches an empty text, a doubled comma and a trailing comma alike: for "a," the
            // second round starts at the end of the text, where substr still gives an empty
            // string.
            if (name.empty())
                return usage_error(std::string(option) + ": expected column names as NAME[,NAME...], found " +
                                   in_quotes(text));
            names.push_back(name);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return std::nullopt;
}

// An entry of --partition names a table when a file of that name exists.
bool names_a_file(const std::string& entry)
{
    // The error_code form keeps the test from throwing: a path that can't be examined simply
    // counts as no file, and the entry is then read as column names. A lone "-" never counts as a
    // file, even if one has that name.
    std::error_code error;
    return entry == "-" ? false : std::filesystem::is_regular_file(entry, error);
}

} // namespace

// Has to run before settle_analysis_options, which refuses a partition while options.env is empty.
// It does nothing when an explanatory table or fitted values are already given. Malformed lists
// are not reported here; the later step does that.
void take_partition_tables(const AnalysisTexts& given, Options& options)
{
    // With only tables for groups, the first is the explanatory table the
    // run reads.
    if (given.partition.empty() || !options.env.empty() || !options.fitted.empty())
        return;
    std::vector<std::string> entries;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semicolon = given.partition.find(';', from);
        entries.push_back(given.partition.substr(from, semicolon == std::string::npos ? std::string::npos
                                                                                       : semicolon - from));
        if (semicolon == std::string::npos)
            break;
        from = semicolon + 1;
    }
    // One entry that is not a file is enough to leave env unset, and so is an empty entry. The
    // list always holds at least one entry, so front() is valid.
    if (std::all_of(entries.begin(), entries.end(), names_a_file))
        options.env = entries.front();
}

// Fills options.analysis as it goes and stops at the first refusal, so options may be partly
// changed when a Problem comes back and should then not be used. The checks that depend on env,
// permutations and by need those fields settled beforehand.
std::optional<Problem> settle_analysis_options(const AnalysisTexts& given, const std::string& seed, Options& options)
{
    AnalysisOptions& a = options.analysis;
    const bool selecting = !given.select.empty();
    if (selecting && given.select != "forward")
        return usage_error("--select: expected forward, found " + in_quotes(given.select));
    a.select = selecting;
    // These three options have no meaning without a selection, so they are refused rather than
    // ignored. When several are given, the first in this order is the one reported.
    for (const auto& [set, option] : {std::pair{!given.scope.empty(), "--scope"}, std::pair{!given.pin.empty(), "--pin"},
                                      std::pair{!given.select_permutations.empty(), "--select-permutations"}})
        if (set && !selecting)
            return usage_error(std::string(option) + ": only with --select");
    if (auto refusal = names_in(given.scope, "--scope", a.scope))
        return refusal;
    if (!given.pin.empty()) {
        char* end = nullptr;
        const double pin = std::strtod(given.pin.c_str(), &end);
        // The end pointer must reach the end of the text, so "0.05x" is refused although strtod
        // reads 0.05 from it. The range is written as a negated test so that NaN, which fails both
        // comparisons, is refused too. 1 is accepted and 0 is not.
        if (end != given.pin.c_str() + given.pin.size() || !(pin > 0.0 && pin <= 1.0))
            return usage_error("--pin: expected a p value above 0 and at most 1, found " + in_quotes(given.pin));
        a.pin = pin;
    }
    if (!given.select_permutations.empty()) {
        // A count is written as a seed is; any other text names a file.
        if (const auto count = seed_from_text(given.select_permutations)) {
            // A number out of range is refused here and not tried as a file name, so "0" is an
            // error even if a file called 0 exists. The upper bound also makes the cast to a
            // signed count lossless.
            if (*count < 1 || *count > 10000000)
                return usage_error("--select-permutations: expected 1 to 10000000 permutations or a file, found " +
                                   in_quotes(given.select_permutations));
            a.select_permutations = static_cast<std::int64_t>(*count);
        } else {
            a.select_permutations_file = given.select_permutations;
        }
    }
    if (!given.partition.empty()) {
        if (selecting)
            return usage_error("--partition: not with --select; a partition's groups are given, not chosen");
        std::size_t from = 0;
        for (;;) {
            const std::size_t semicolon = given.partition.find(';', from);
            a.groups.push_back(given.partition.substr(
                from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
            // A trailing semicolon ends up here as well: "a;" gives "a" and then an empty group.
            // Commas inside a group are left alone until partition_design splits them.
            if (a.groups.back().empty())
                return usage_error("--partition: expected GROUP;GROUP[;GROUP[;GROUP]], found an empty group in " +
                                   in_quotes(given.partition));
            if (semicolon == std::string::npos)
                break;
            from = semicolon + 1;
        }
        if (a.groups.size() < 2 || a.groups.size() > 4)
            return usage_error("--partition: expected two to four groups, found " + std::to_string(a.groups.size()));
        // Compares the groups as text only. "a,b" and "b,a" pass here and are refused in
        // partition_design, once the columns are known. Group numbers in the messages count from
        // 1.
        for (std::size_t g = 0; g < a.groups.size(); ++g)
            for (std::size_t before = 0; before < g; ++before)
                if (a.groups[g] == a.groups[before])
                    return usage_error("--partition: group " + std::to_string(g + 1) + " repeats group " +
                                       std::to_string(before + 1) + ", " + in_quotes(a.groups[g]));
        if (!options.conditions.empty() || !options.covariables.empty())
            return usage_error("--partition: not with --condition or --covariables; each group is given the "
                               "others, and nothing else");
    }
    if (!a.partition_plot.empty() && !a.partition())
        return usage_error("--partition-plot: only with --partition");
    // A partition made up of tables passes because take_partition_tables has already put the first
    // of them in options.env.
    if (a.any() && options.env.empty())
        return usage_error(std::string(selecting ? "--select" : "--partition") + ": only with --env");
    // The seed is read here just for a selection on a line that asks for no other permutations, by
    // count or by file. In the other cases options.seed is left as it came.
    if (selecting && options.permutations == 0 && options.permutations_file.empty() && !seed.empty()) {
        const auto value = seed_from_text(seed);
        if (!value)
            return usage_error("--seed: expected a whole number from 0 to 18446744073709551615, found " +
                               in_quotes(seed));
        options.seed = *value;
    }
    if (a.partition() && options.by != TestBy::model)
        return usage_error("--by: a partition tests each group given the others");
    return std::nullopt;
}

namespace {

// A group's table: read as the explanatory table is, the same sites.
std::optional<Problem> read_group_table(const Options& options, const std::string& path, int threads,
                                        const LabelledTable& species, LabelledTable& table)
{
    const std::string file = display_name(path);
    ChunkedTable chunked;
    if (auto failure = chunked.survey(path, file, options.env_table, ReadPlan{threads}))
        return failure;
    if (auto failure = chunked.read(nullptr, 0, table))
        return failure;
    const TablePair pair{species, display_name(options.species), table, file, "env"};
    // The row counts are compared before the site names, so a table of the wrong length is
    // reported as such and not as a mismatch of sites.
    if (table.rows != species.rows)
        return different_counts(pair);
    take_site_names_from_first_column(table, species.site_names);
    // Tested after the site names are taken, because a table holding nothing but those names has
    // no column left at this point.
    if (table.columns < 1)
        return bad_input(file + " has no explanatory variable beside its site names");
    if (auto failure = check_sites(pair))
        return failure;
    return check_unique_names(file, table, "variable");
}

// The design of every group, group by group, each column a term; the
// groups' terms.
std::optional<Problem> partition_design(const Options& options, const LabelledTable& species,
                                        const LabelledTable& env, int threads, DesignMatrix& design,
                                        std::vector<std::vector<std::int32_t>>& groups,
                                        std::vector<std::string>& names)
{
    // Three lists carry the state across the groups: ordered holds the columns in design order,
    // group_of holds the group of each at the same index, and env_columns keeps the explanatory
    // table's columns once they have been made.
    const std::string env_file = display_name(options.env);
    std::vector<ExplanatoryColumn> env_columns;
    bool env_read = false;
    std::vector<ExplanatoryColumn> ordered;
    std::vector<std::size_t> group_of;
    for (std::size_t g = 0; g < options.analysis.groups.size(); ++g) {
        const std::string& entry = options.analysis.groups[g];
        std::vector<ExplanatoryColumn> columns;
        // A file takes precedence over a column: an entry that matches both is read as a table,
        // and then all its variables form the group.
        if (names_a_file(entry)) {
            names.push_back(display_name(entry));
            if (entry == options.env) {
                if (auto failure = explanatory_columns(env, env_file, options.factors, columns))
                    return failure;
            } else {
                LabelledTable table;
                if (auto failure = read_group_table(options, entry, threads, species, table))
                    return failure;
                // The factor list covers the whole line and may name columns of another group's
                // table, so each table is handed just the names it has.
                const std::vector<std::string> all = explanatory_names(table);
                std::vector<std::string> factors;
                for (const std::string& f : options.factors)
                    if (std::find(all.begin(), all.end(), f) != all.end())
                        factors.push_back(f);
                if (auto failure = explanatory_columns(table, display_name(entry), factors, columns))
                    return failure;
            }
        } else {
            names.push_back(entry);
            // The explanatory table is converted once, at the first group given by column names,
            // and later groups pick from the same columns.
            if (!env_read) {
                const std::vector<std::string> all = explanatory_names(env);
                std::vector<std::string> factors;
                for (const std::string& f : options.factors)
                    if (std::find(all.begin(), all.end(), f) != all.end())
                        factors.push_back(f);
                if (auto failure = explanatory_columns(env, env_file, factors, env_columns))
                    return failure;
                env_read = true;
            }
            std::vector<std::string> wanted;
            if (auto refusal = names_in({entry}, "--partition", wanted))
                return refusal;
            for (const std::string& name : wanted) {
                const auto found = std::find_if(env_columns.begin(), env_columns.end(),
                                                [&](const ExplanatoryColumn& c) { return c.name == name; });
                if (found == env_columns.end())
                    return bad_input(env_file, "--partition: group " + std::to_string(g + 1) +
                                                   " names " + in_quotes(name) + ", which is no column of it");
                columns.push_back(*found);
            }
        }
        for (const ExplanatoryColumn& column : columns) {
            // A variable in two groups would put the same column in the design twice and blur
            // which group it belongs to. With "a,b;b,c" the second b is found at index 1 of
            // ordered, in group 1, and refused for group 2. A name repeated inside one group is
            // refused by the same test.
            for (std::size_t i = 0; i < ordered.size(); ++i)
                if (ordered[i].name == column.name)
                    return bad_input(env_file, "--partition: " + in_quotes(column.name) + " is in group " +
                                                   std::to_string(group_of[i] + 1) + " and in group " +
                                                   std::to_string(g + 1) + "; a variable is in one group");
            ordered.push_back(column);
            group_of.push_back(g);
        }
    }
    auto built = design_from_columns(ordered, species.rows, env_file, "; --site-names env=yes reads it as site names");
    if (auto* problem = std::get_if<Problem>(&built))
        return *problem;
    design = std::move(std::get<DesignMatrix>(built));
    groups.assign(options.analysis.groups.size(), {});
    // Term numbers are positions in ordered, which is why the design must be built from that list
    // unchanged. For "a,b;c" group_of is 0, 0, 1, and the groups become {0, 1} and {2}.
    for (std::size_t t = 0; t < group_of.size(); ++t)
        groups[group_of[t]].push_back(static_cast<std::int32_t>(t));
    return std::nullopt;
}

} // namespace

std::variant<RdaOutcome, Problem> run_analysis(const Options& options, const LabelledTable& species,
                                               const LabelledTable& env, int threads, RdaRequest request,
                                               std::vector<std::string>& notes)
{
    const AnalysisOptions& a = options.analysis;
    // Selection and partition can't both be set, since settle_analysis_options refuses the pair,
    // so the order of these two branches doesn't matter.
    if (a.select) {
        SelectionRequest selection;
        selection.scope = a.scope;
        selection.pin = a.pin;
        selection.steps.restrictions = request.test.restrictions;
        // The steps are tested either with permutations read from a file, which also sets their
        // count, or with a count and a seed. The file must suit the number of sites in the
        // request.
        if (!a.select_permutations_file.empty()) {
            if (auto failure = read_permutations(a.select_permutations_file, request.storage->n, threads,
                                                 selection.steps.given, selection.steps.count))
                return *failure;
            selection.steps.from_given = true;
            selection.steps.given_from = display_name(a.select_permutations_file);
        } else {
            selection.steps.count = a.select_permutations;
            selection.steps.seed = options.seed;
        }
        // The request is moved last, as the restrictions and the storage are still read from it
        // above.
        selection.rda = std::move(request);
        auto outcome = run_selection(selection, notes);
        if (auto* problem = std::get_if<Problem>(&outcome))
            return *problem;
        return std::move(std::get<SelectionOutcome>(outcome).rda);
    }
    if (a.partition()) {
        PartitionRequest partition;
        DesignMatrix design;
        if (auto failure = partition_design(options, species, env, threads, design, partition.groups, partition.names))
            return *failure;
        // The test goes to the partition, and the request is reset to an empty one, so the copy
        // must come before the reset.
        partition.test = request.test;
        request.test = TestRequest{};
        // The request keeps a bare pointer to the local design. It stays valid because
        // run_partition finishes inside this block; the request must not outlive it.
        request.design = &design;
        partition.rda = std::move(request);
        return run_partition(partition, notes);
    }
    return run_rda(request, notes);
}

std::string partition_plot_svg(const RdaSummary& summary)
{
    // The summary must come from a partition run: its partition is dereferenced without a check.
    return venn_svg(lay_out_venn(*summary.partition));
}

} // namespace species_scores
