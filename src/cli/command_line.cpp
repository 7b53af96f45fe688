#include "cli/command_line.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "table/chunked_table.h"
#include "table/explanatory_table.h"
#include "table/labelled_table.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "table/permutation_file.h"
#include "cli/rda_run.h"
#include "cli/run_outputs.h"
#include "table/table_checks.h"
#include "job/job.h"
#include "job/rda_job.h"
#include "report/biplot_geometry.h"
#include "report/labelled_scores.h"
#include "report/rda_summary.h"
#include "report/score_file.h"
#include "report/stream_sink.h"
#include "report/svg_writer.h"
#include "system/available_cpus.h"
#include "system/signals.h"

namespace species_scores {

namespace {

// A refusal: its status and its line, as the tables report theirs.
int report(const Problem& refusal)
{
    std::fprintf(stderr, "species-scores: %s\n", refusal.message().c_str());
    return exit_code(refusal.status);
}

// What -v tells of a table: how it was read.
void describe_reading(const std::string& file, const LabelledTable& table)
{
    std::fprintf(stderr, "%s: separator %s, %s, header %s, site names %s, %d sites, %d columns\n", file.c_str(),
                 separator_name(table.separator), mark_name(table.decimal), table.header ? "yes" : "no",
                 table.site_names.empty() ? "no" : "yes", static_cast<int>(table.rows),
                 static_cast<int>(table.columns));
}

// The names of the output: the headers, else column numbers and axis1...
std::vector<std::string> names_or_numbered(const std::vector<std::string>& names, std::int32_t count,
                                           const char* prefix)
{
    if (!names.empty())
        return names;
    std::vector<std::string> made;
    for (std::int32_t i = 1; i <= count; ++i)
        made.push_back(prefix + std::to_string(i));
    return made;
}

// The second table of a run: the fitted site scores or the explanatory variables.
const std::string& second_path(const Options& options) { return options.env.empty() ? options.fitted : options.env; }
const char* second_role(const Options& options) { return options.env.empty() ? "fitted" : "env"; }

// The plot's axes must be columns of the fitted table, or axes of the RDA.
std::optional<Problem> check_axes(const Options& options, std::int32_t m)
{
    if (options.plot.empty())
        return std::nullopt;
    if (!options.env.empty() && m < 2)
        return bad_input("--plot: the RDA has " + std::to_string(m) + " axis; a biplot needs two");
    const std::string f = display_name(options.fitted);
    if (m < 2)
        return bad_input("--plot: " + f + " has " + std::to_string(m) + " column" + (m == 1 ? "" : "s") +
                         "; a biplot needs two");
    const std::string holder = options.env.empty() ? f : std::string("the RDA");
    for (const std::int32_t axis : {options.axis_x, options.axis_y})
        if (axis > m)
            return bad_input("--axes: " + holder + " has " + std::to_string(m) +
                             (options.env.empty() ? " columns; there is no column " : " axes; there is no axis ") +
                             std::to_string(axis));
    return std::nullopt;
}

const char* source_name(Source source)
{
    switch (source) {
    case Source::rda:
        return "standard RDA";
    case Source::canoco3:
        return "Canoco 3.1, scaling -1 or -2";
    case Source::canoco4:
        return "Canoco 4, no post-transformation";
    }
    return "";
}

// The site names of a run: from whichever table names them, else 1 ... n.
std::vector<std::string> site_names_of(const LabelledTable& species, const LabelledTable& second)
{
    return !second.site_names.empty() ? second.site_names : species.site_names;
}

// What the biplot draws that the job overwrites: the fitted site scores
// on the two axes, and the names.
BiplotData biplot_data(const Options& options, const WorkStorage& w, const LabelledTable& species,
                       const LabelledTable& second, const std::vector<std::string>& species_names,
                       const std::vector<std::string>& axis_names)
{
    BiplotData data;
    for (std::int32_t r = 1; r <= w.n; ++r) {
        data.site_x.push_back(w.mat2[at(r, options.axis_x, w.ld_sites)]);
        data.site_y.push_back(w.mat2[at(r, options.axis_y, w.ld_sites)]);
    }
    data.site_names = site_names_of(species, second);
    data.species_names = species_names;
    auto title = [&](std::int32_t axis) {
        return axis_names.empty() ? "Axis " + std::to_string(axis) : axis_names[static_cast<std::size_t>(axis - 1)];
    };
    data.x_title = title(options.axis_x);
    data.y_title = title(options.axis_y);
    data.title = "Biplot of " + display_name(options.species) + " and " + display_name(second_path(options)) + " (" +
                 source_name(options.source) + ")";
    return data;
}

// The storage sized for the tables, or the message when memory is short.
std::optional<Problem> allocate(std::int32_t n, std::int32_t p, std::int32_t m, std::unique_ptr<WorkStorage>& w)
{
    const auto bytes = WorkStorage::bytes_for(n, p, m);
    try {
        if (bytes)
            w = std::make_unique<WorkStorage>(n, p, m);
    } catch (const std::bad_alloc&) {
    }
    if (w)
        return std::nullopt;
    return run_failure({}, "not enough memory for " + std::to_string(n) + " sites, " + std::to_string(p) +
                               " species and " + std::to_string(m) + " fitted site score columns (" +
                               (bytes ? std::to_string(*bytes) : std::string("more than an address counts")) +
                               " bytes)");
}

// The species count is also held in single precision, exact up to 2^24.
Problem too_many_species(const Options& options, std::int64_t count)
{
    return run_failure(display_name(options.species), std::to_string(count) + " species, more than the " +
                                                          std::to_string(most_species) +
                                                          " that single precision counts exactly");
}

// The most site score columns an RDA of this explanatory table can have:
// a column for each numeric variable, one fewer than its levels for each
// factor (a first cell that is a name, or a column of --factor).
std::int32_t most_design_columns(const LabelledTable& env, const std::vector<std::string>& factors)
{
    std::int64_t q = 0;
    const auto width = static_cast<std::size_t>(env.columns);
    for (std::size_t c = 0; c < width; ++c) {
        const bool named = c < env.column_names.size() &&
                           std::find(factors.begin(), factors.end(), env.column_names[c]) != factors.end();
        if (env.cells.empty() || (env.cells[c].kind != CellKind::name && !named)) {
            ++q;
            continue;
        }
        std::vector<std::string> levels;
        for (std::size_t r = 0; r < static_cast<std::size_t>(env.rows); ++r)
            levels.push_back(env.cells[r * width + c].text);
        std::sort(levels.begin(), levels.end());
        q += std::unique(levels.begin(), levels.end()) - levels.begin() - 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(q, INT32_MAX - 1));
}

// Reads the tables into storage sized by them: each is surveyed first (its
// shape and its records counted), then read. The second table is the
// fitted site scores, read into the storage, or the explanatory variables,
// kept as cells.
std::optional<Problem> read_tables(const Options& options, int threads, std::unique_ptr<WorkStorage>& w,
                                   LabelledTable& species, LabelledTable& second, std::int32_t& room)
{
    const ReadPlan plan{threads};
    const bool env = !options.env.empty();
    const std::string species_file = display_name(options.species);
    const std::string second_file = display_name(second_path(options));
    ChunkedTable species_table, second_table;
    if (auto failure = species_table.survey(options.species, species_file, options.species_table, plan))
        return failure;
    if (species_table.columns() > most_species)
        return too_many_species(options, species_table.columns());
    if (species_table.columns() < 1)
        return bad_input(species_file + " has no species column");
    if (auto failure = second_table.survey(second_path(options), second_file,
                                           env ? options.env_table : options.fitted_table, plan))
        return failure;
    if (second_table.columns() < 1)
        return bad_input(second_file + (env ? " has no explanatory variable" : " has no fitted site score column"));
    const TablePair pair{species, species_file, second, second_file, second_role(options)};
    if (species_table.rows() != second_table.rows()) {
        // Each table's own faults come first, as a reading of it finds them.
        if (auto failure = species_table.read(nullptr, 0, species))
            return failure;
        if (auto failure = second_table.read(nullptr, 0, second))
            return failure;
        return different_counts(pair);
    }
    const std::int32_t n = species_table.rows();
    std::int32_t m = second_table.columns();
    if (env) {
        if (auto failure = second_table.read(nullptr, 0, second))
            return failure;
        // The RDA's axes are at most its design's columns, its species
        // and its sites less one.
        m = std::max(1, std::min({most_design_columns(second, options.factors), species_table.columns(), n - 1}));
    }
    if (auto failure = allocate(n, species_table.columns(), m, w))
        return failure;
    room = m;
    if (auto failure = species_table.read(w->mat1, w->ld_sites, species))
        return failure;
    if (env)
        take_site_names_from_first_column(second, species.site_names);
    else if (auto failure = second_table.read(w->mat2, w->ld_sites, second))
        return failure;
    if (auto failure = check_sites(pair))
        return failure;
    w->n = n;
    w->p = species.columns;
    w->m = env ? 0 : second.columns;
    if (w->n < 2)
        return bad_input(species_file + " and " + second_file + " have " + std::to_string(w->n) +
                         " site; the scores need at least 2");
    if (auto failure = check_unique_names(species_file, species, "species"))
        return failure;
    return check_unique_names(second_file, second, env ? "variable" : "column");
}

// Fitted site scores that the scores cannot come from.
std::optional<Problem> check_fitted(const Options& options, const WorkStorage& w, const LabelledTable& fitted)
{
    for (std::int32_t c = 1; c <= w.m; ++c) {
        const double first = w.mat2[at(1, c, w.ld_sites)];
        bool constant = true;
        for (std::int32_t r = 2; r <= w.n && constant; ++r)
            constant = w.mat2[at(r, c, w.ld_sites)] == first;
        if (constant) {
            const std::string name = fitted.column_names.empty()
                                         ? std::string()
                                         : " (\"" + fitted.column_names[static_cast<std::size_t>(c - 1)] + "\")";
            return bad_input(display_name(options.fitted),
                             "fitted site score column " + std::to_string(c) + name +
                                 " has the same value at every site; its scores would be meaningless");
        }
    }
    return std::nullopt;
}

std::optional<Problem> transform(const Options& options, WorkStorage& w, const LabelledTable& species, int threads)
{
    const auto failure = transform_species(w, options.transform, threads);
    if (!failure)
        return std::nullopt;
    const auto row = static_cast<std::size_t>(failure->row - 1);
    return bad_input_at(display_name(options.species), row < species.site_lines.size() ? species.site_lines[row] : 0, 0,
                        failure->text);
}

// No two files of a run may be one: an output over an input, or over
// another output, by any path.
std::optional<Problem> check_distinct(const Options& options)
{
    const std::pair<const char*, const std::string*> outputs[] = {{"--output", &options.output},
                                                                  {"--plot", &options.plot},
                                                                  {"--site-scores", &options.site_scores},
                                                                  {"--summary", &options.summary},
                                                                  {"--save-permutations", &options.save_permutations}};
    const std::pair<const char*, const std::string*> inputs[] = {{"--species", &options.species},
                                                                 {"--fitted", &options.fitted},
                                                                 {"--env", &options.env},
                                                                 {"--permutations", &options.permutations_file}};
    for (std::size_t o = 0; o < std::size(outputs); ++o) {
        const auto& [option, path] = outputs[o];
        if (path->empty())
            continue;
        for (const auto& [input_option, input] : inputs)
            if (!input->empty() && OutputFile::same_file(*path, *input))
                return bad_input(std::string(option) + " and " + input_option + " name the same file");
        for (std::size_t before = 0; before < o; ++before)
            if (!outputs[before].second->empty() && OutputFile::same_file(*path, *outputs[before].second))
                return bad_input(std::string(option) + " and " + outputs[before].first + " name the same file");
    }
    return std::nullopt;
}

class CommandLineOutput final : public ScoreOutput {
public:
    CommandLineOutput(const Options& options, std::FILE* stream, std::vector<std::string> species,
                      std::vector<std::string> axes, int threads)
        : options_(options), sink_(stream), species_(std::move(species)), axes_(std::move(axes)), threads_(threads)
    {
    }
    void write_scores(const WorkStorage& w) override
    {
        if (options_.format == Format::fixed)
            write_score_file(sink_, options_.layout, w.p, w.m, w.corr, w.ld_species, threads_);
        else
            write_labelled_scores(sink_, options_.format == Format::csv ? Delimiter::comma : Delimiter::tab,
                                  species_, axes_, w.p, w.m, w.corr, w.ld_species, threads_);
    }
    int error() const { return sink_.error(); }

private:
    const Options& options_;
    StreamSink sink_;
    std::vector<std::string> species_;
    std::vector<std::string> axes_;
    int threads_;
};

std::vector<std::string> numbered(std::int32_t count)
{
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= count; ++i)
        names.push_back(std::to_string(i));
    return names;
}

int run(const Options& options)
{
    if (auto refused = check_distinct(options))
        return report(*refused);
    for (const std::string* path :
         {&options.output, &options.plot, &options.site_scores, &options.summary, &options.save_permutations})
        if (!path->empty())
            if (auto refused = OutputFile::check(*path, options.force))
                return report(*refused);
    const int threads = options.threads > 0 ? options.threads : available_cpus();
    std::unique_ptr<WorkStorage> w;
    LabelledTable species, second;
    std::int32_t room = 0;
    if (auto failure = read_tables(options, threads, w, species, second, room))
        return report(*failure);
    if (options.verbose) {
        describe_reading(display_name(options.species), species);
        describe_reading(display_name(second_path(options)), second);
    }
    if (options.env.empty())
        if (auto failure = check_fitted(options, *w, second))
            return report(*failure);
    if (auto failure = transform(options, *w, species, threads))
        return report(*failure);
    RdaRun rda_run;
    std::vector<std::string> axis_names = second.column_names;
    if (!options.env.empty()) {
        if (auto failure = analyse(options, *w, second, room, threads, rda_run))
            return report(*failure);
        axis_names = rda_axis_names(w->m);
    }
    if (auto failure = check_axes(options, w->m))
        return report(*failure);
    std::vector<std::string> species_names = names_or_numbered(species.column_names, w->p, "");
    BiplotData plot_data;
    if (!options.plot.empty())
        plot_data = biplot_data(options, *w, species, second, species_names, axis_names);

    RdaSummary summary;
    std::vector<std::int32_t> permutations_used;
    if (!options.env.empty()) {
        summary = summary_of(rda_run, w->n, w->p);
        if (options.permutations > 0 || !options.permutations_file.empty())
            if (auto failure = test_by_permutation(options, *w, rda_run, threads, summary, permutations_used))
                return report(*failure);
        if (options.verbose)
            std::fputs(summary_text(summary).c_str(), stderr);
        if (!options.plot.empty())
            add_variables(summary, options, plot_data);
    }
    RunOutputs outputs;
    std::optional<Problem> refused;
    OutputFile* output = outputs.open(options.output, options.force, refused);
    if (output == nullptr)
        return report(*refused);
    CommandLineOutput scores(options, output->stream(), std::move(species_names),
                             axis_names.empty() ? names_or_numbered({}, w->m, "axis") : axis_names, threads);
    std::vector<int> sink_errors;
    if (!options.site_scores.empty()) {
        OutputFile* file = outputs.open(options.site_scores, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        StreamSink sink(file->stream());
        std::vector<std::string> sites = site_names_of(species, second);
        if (sites.empty())
            sites = numbered(w->n);
        const Delimiter delimiter =
            format_of_name(options.site_scores) == Format::tsv ? Delimiter::tab : Delimiter::comma;
        write_labelled_table(sink, delimiter, "site", sites, axis_names, w->mat2, w->ld_sites, threads);
        file->note_write_error(sink.error());
    }
    if (!options.summary.empty()) {
        OutputFile* file = outputs.open(options.summary, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        file->write(summary_json(summary));
    }
    if (!options.save_permutations.empty()) {
        OutputFile* file = outputs.open(options.save_permutations, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        file->write(permutation_lines(permutations_used, w->n));
    }
    OutputFile* plot = nullptr;
    if (!options.plot.empty()) {
        plot = outputs.open(options.plot, options.force, refused);
        if (plot == nullptr)
            return report(*refused);
    }
    // Diagnostics go to standard error: standard output holds only data.
    StreamSink console(stderr); // the console's acceptance of a line is not tested
    run_job(*w, options.source, options.verbose ? &console : nullptr, scores, threads);
    output->note_write_error(scores.error());
    if (plot != nullptr) {
        for (std::int32_t i = 1; i <= w->p; ++i) {
            plot_data.species_x.push_back(w->corr[at(i, options.axis_x, w->ld_species)]);
            plot_data.species_y.push_back(w->corr[at(i, options.axis_y, w->ld_species)]);
        }
        plot->write(biplot_svg(lay_out_biplot(plot_data)));
    }
    // Every output is stored before any is moved into place; one that
    // cannot be placed takes back those placed before it.
    if (auto failed = outputs.commit())
        return report(*failed);
    return exit_code(ExitStatus::success);
}

} // namespace

int run_command_line(int argc, const char* const* argv)
{
    std::fesetenv(FE_DFL_ENV);
    install_command_line_signals();
    const ParsedOptions parsed = parse_options(argc, argv);
    if (parsed.refusal) {
        const int status = report(*parsed.refusal);
        std::fputs("Try 'species-scores --help' for more information.\n", stderr);
        return status;
    }
    if (!parsed.options) {
        std::fputs(parsed.standard_output_text.c_str(), stdout);
        return exit_code(ExitStatus::success);
    }
    return run(*parsed.options);
}

} // namespace species_scores
