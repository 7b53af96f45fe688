#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "system/available_cpus.h"
#include "cli/chunked_table.h"
#include "cli/labelled_table.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "system/signals.h"
#include "job/job.h"
#include "report/biplot_geometry.h"
#include "report/labelled_scores.h"
#include "report/score_file.h"
#include "report/stream_sink.h"
#include "report/svg_writer.h"
#include "system/last_error.h"

namespace species_scores {

namespace {

// A refusal: its status and its line, as the tables report theirs.
int report(const Refusal& refusal)
{
    std::fprintf(stderr, "species-scores: %s\n", refusal.message().c_str());
    return exit_code(refusal.status);
}

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// The hint for tables whose site counts differ by one: a first line read
// as data that may be a header.
std::string header_hint(const Options& options, const LabelledTable& species, const LabelledTable& fitted)
{
    const LabelledTable* longer = species.rows == fitted.rows + 1 ? &species
                                  : fitted.rows == species.rows + 1 ? &fitted
                                                                    : nullptr;
    if (longer == nullptr || !longer->header_undecided)
        return "";
    const bool is_species = longer == &species;
    return "; if the first line of " + display_name(is_species ? options.species : options.fitted) +
           " is a header: --header " + (is_species ? "species" : "fitted") + "=yes";
}

Refusal different_counts(const Options& options, const LabelledTable& species, const LabelledTable& fitted)
{
    return bad_input(display_name(options.species) + " has " + std::to_string(species.rows) + " sites, " +
                     display_name(options.fitted) + " has " + std::to_string(fitted.rows) +
                     header_hint(options, species, fitted));
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Both tables must hold the same sites in the same order (their counts
// are compared before they are read). A table written with a named index
// holds the other's site names in a first column of numbers.
std::optional<Refusal> check_sites(const Options& options, const LabelledTable& species, const LabelledTable& fitted)
{
    const std::string s = display_name(options.species);
    const std::string f = display_name(options.fitted);
    auto unread_names = [&](const LabelledTable& named, const LabelledTable& other, const std::string& file,
                            const char* role) -> std::optional<Refusal> {
        if (named.site_names.empty() || other.first_column.empty() || other.first_column != named.site_names)
            return std::nullopt;
        return bad_input(file, "its first column (\"" + other.first_column_header +
                                   "\") holds the site names of the other table; --site-names " + role +
                                   "=yes reads it as site names");
    };
    if (auto failure = unread_names(species, fitted, f, "fitted"))
        return failure;
    if (auto failure = unread_names(fitted, species, s, "species"))
        return failure;
    if (species.site_names.empty() || fitted.site_names.empty())
        return std::nullopt;
    for (std::size_t r = 0; r < species.site_names.size(); ++r) {
        if (species.site_names[r] == fitted.site_names[r])
            continue;
        const bool same_names = sorted(species.site_names) == sorted(fitted.site_names);
        return bad_input_at(f, fitted.site_lines[r], 0,
                            "site \"" + fitted.site_names[r] + "\" where " + s + ":" +
                                std::to_string(species.site_lines[r]) + " has \"" + species.site_names[r] +
                                "\" (site " + std::to_string(r + 1) + ")" +
                                (same_names ? ": the tables list their sites in different orders"
                                            : ": the tables hold different sites"));
    }
    return std::nullopt;
}

// Column names must differ, as read.csv(row.names = 1) needs them to.
std::optional<Refusal> check_unique_names(const std::string& file, const LabelledTable& table, const char* what)
{
    const std::size_t offset = table.site_names.empty() ? 1 : 2; // the file's column of the first name
    std::vector<std::pair<std::string, std::size_t>> names;
    for (std::size_t c = 0; c < table.column_names.size(); ++c)
        names.emplace_back(table.column_names[c], c);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i].first == names[i - 1].first)
            return bad_input(file, "the " + std::string(what) + " \"" + names[i].first + "\" names columns " +
                                       std::to_string(names[i - 1].second + offset) + " and " +
                                       std::to_string(names[i].second + offset) + "; names must differ");
    return std::nullopt;
}

// What the scores need of the tables' shapes.
std::optional<Refusal> check_shapes(const Options& options, const WorkStorage& w, const LabelledTable& species,
                                    const LabelledTable& fitted)
{
    const std::string s = display_name(options.species);
    const std::string f = display_name(options.fitted);
    // Tables without a species or a fitted column are refused as they are surveyed.
    if (w.n < 2)
        return bad_input(s + " and " + f + " have " + std::to_string(w.n) + " site; the scores need at least 2");
    for (std::int32_t c = 1; c <= w.m; ++c) {
        const double first = w.mat2[at(1, c, w.ld_sites)];
        bool constant = true;
        for (std::int32_t r = 2; r <= w.n && constant; ++r)
            constant = w.mat2[at(r, c, w.ld_sites)] == first;
        if (constant) {
            const std::string name = fitted.column_names.empty()
                                         ? std::string()
                                         : " (\"" + fitted.column_names[static_cast<std::size_t>(c - 1)] + "\")";
            return bad_input(f, "fitted site score column " + std::to_string(c) + name +
                                    " has the same value at every site; its scores would be meaningless");
        }
    }
    if (auto failure = check_unique_names(s, species, "species"))
        return failure;
    return check_unique_names(f, fitted, "column");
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

// The plot's axes must be columns of the fitted table.
std::optional<Refusal> check_axes(const Options& options, std::int32_t m)
{
    if (options.plot.empty())
        return std::nullopt;
    const std::string f = display_name(options.fitted);
    if (m < 2)
        return bad_input("--plot: " + f + " has " + std::to_string(m) + " column" + (m == 1 ? "" : "s") +
                         "; a biplot needs two");
    for (const std::int32_t axis : {options.axis_x, options.axis_y})
        if (axis > m)
            return bad_input("--axes: " + f + " has " + std::to_string(m) + " columns; there is no column " +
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

// What the biplot draws that the job overwrites: the fitted site scores
// on the two axes, and the names.
BiplotData biplot_data(const Options& options, const WorkStorage& w, const LabelledTable& species,
                       const LabelledTable& fitted, const std::vector<std::string>& species_names)
{
    BiplotData data;
    for (std::int32_t r = 1; r <= w.n; ++r) {
        data.site_x.push_back(w.mat2[at(r, options.axis_x, w.ld_sites)]);
        data.site_y.push_back(w.mat2[at(r, options.axis_y, w.ld_sites)]);
    }
    data.site_names = !fitted.site_names.empty() ? fitted.site_names : species.site_names;
    data.species_names = species_names;
    auto title = [&](std::int32_t axis) {
        return fitted.column_names.empty() ? "Axis " + std::to_string(axis)
                                           : fitted.column_names[static_cast<std::size_t>(axis - 1)];
    };
    data.x_title = title(options.axis_x);
    data.y_title = title(options.axis_y);
    data.title = "Biplot of " + display_name(options.species) + " and " + display_name(options.fitted) + " (" +
                 source_name(options.source) + ")";
    return data;
}

// The storage sized for the two tables, or the message when memory is short.
std::optional<Refusal> allocate(std::int32_t n, std::int32_t p, std::int32_t m, std::unique_ptr<WorkStorage>& w)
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
Refusal too_many_species(const Options& options, std::int64_t count)
{
    return run_failure(display_name(options.species), std::to_string(count) + " species, more than the " +
                                                          std::to_string(most_species) +
                                                          " that single precision counts exactly");
}

// Reads both tables into storage sized by them: each is surveyed first
// (its shape and its records counted), then read.
std::optional<Refusal> read_tables(const Options& options, int threads, std::unique_ptr<WorkStorage>& w,
                                   LabelledTable& species, LabelledTable& fitted)
{
    const ReadPlan plan{threads};
    ChunkedTable species_table, fitted_table;
    if (auto failure =
            species_table.survey(options.species, display_name(options.species), options.species_table, plan))
        return failure;
    if (species_table.columns() > most_species)
        return too_many_species(options, species_table.columns());
    if (species_table.columns() < 1)
        return bad_input(display_name(options.species) + " has no species column");
    if (auto failure = fitted_table.survey(options.fitted, display_name(options.fitted), options.fitted_table, plan))
        return failure;
    if (fitted_table.columns() < 1)
        return bad_input(display_name(options.fitted) + " has no fitted site score column");
    if (species_table.rows() != fitted_table.rows()) {
        // Each table's own faults come first, as a reading of it finds them.
        if (auto failure = species_table.read(nullptr, 0, species))
            return failure;
        if (auto failure = fitted_table.read(nullptr, 0, fitted))
            return failure;
        return different_counts(options, species, fitted);
    }
    const std::int32_t n = species_table.rows();
    if (auto failure = allocate(n, species_table.columns(), fitted_table.columns(), w))
        return failure;
    if (auto failure = species_table.read(w->mat1, w->ld_sites, species))
        return failure;
    if (auto failure = fitted_table.read(w->mat2, w->ld_sites, fitted))
        return failure;
    if (auto failure = check_sites(options, species, fitted))
        return failure;
    w->n = n;
    w->p = species.columns;
    w->m = fitted.columns;
    return check_shapes(options, *w, species, fitted);
}

// No two files of a run may be one: an output over an input, or over the
// other output, by any path.
std::optional<Refusal> check_distinct(const Options& options)
{
    const std::pair<const char*, const std::string*> outputs[] = {{"--output", &options.output},
                                                                  {"--plot", &options.plot}};
    const std::pair<const char*, const std::string*> inputs[] = {{"--species", &options.species},
                                                                 {"--fitted", &options.fitted}};
    for (const auto& [option, path] : outputs) {
        if (path->empty())
            continue;
        for (const auto& [input_option, input] : inputs)
            if (OutputFile::same_file(*path, *input))
                return bad_input(std::string(option) + " and " + input_option + " name the same file");
    }
    if (!options.plot.empty() && OutputFile::same_file(options.output, options.plot))
        return bad_input("--plot and --output name the same file");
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

int run(const Options& options)
{
    if (auto refused = check_distinct(options))
        return report(*refused);
    if (auto refused = OutputFile::check(options.output, options.force))
        return report(*refused);
    if (!options.plot.empty())
        if (auto refused = OutputFile::check(options.plot, options.force))
            return report(*refused);
    const int threads = options.threads > 0 ? options.threads : available_cpus();
    std::unique_ptr<WorkStorage> w;
    LabelledTable species, fitted;
    if (auto failure = read_tables(options, threads, w, species, fitted))
        return report(*failure);
    if (options.verbose) {
        describe_reading(display_name(options.species), species);
        describe_reading(display_name(options.fitted), fitted);
    }
    if (auto failure = check_axes(options, w->m))
        return report(*failure);
    std::vector<std::string> species_names = names_or_numbered(species.column_names, w->p, "");
    BiplotData plot_data;
    if (!options.plot.empty())
        plot_data = biplot_data(options, *w, species, fitted, species_names);

    OutputFile output, plot;
    if (auto failed = output.open(options.output, options.force))
        return report(*failed);
    if (!options.plot.empty())
        if (auto failed = plot.open(options.plot, options.force))
            return report(*failed);
    CommandLineOutput scores(options, output.stream(), std::move(species_names),
                             names_or_numbered(fitted.column_names, w->m, "axis"), threads);
    // Diagnostics go to standard error: standard output holds only data.
    StreamSink console(stderr); // the console's acceptance of a line is not tested
    run_job(*w, options.source, options.verbose ? &console : nullptr, scores, threads);
    if (options.plot.empty()) {
        if (auto failed = output.commit(scores.error()))
            return report(*failed);
        return exit_code(ExitStatus::success);
    }
    for (std::int32_t i = 1; i <= w->p; ++i) {
        plot_data.species_x.push_back(w->corr[at(i, options.axis_x, w->ld_species)]);
        plot_data.species_y.push_back(w->corr[at(i, options.axis_y, w->ld_species)]);
    }
    plot.write(biplot_svg(lay_out_biplot(plot_data)));
    // Both are stored before either is moved into place, and a plot that
    // cannot be placed takes the score file back with it.
    if (auto failed = output.finish(scores.error()))
        return report(*failed);
    if (auto failed = plot.finish(0))
        return report(*failed);
    if (auto failed = output.place())
        return report(*failed);
    if (auto failed = plot.place()) {
        output.withdraw();
        return report(*failed);
    }
    // Outputs that are not regular files last, once the others are in place.
    if (auto failed = output.deliver())
        return report(*failed);
    if (auto failed = plot.deliver())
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
