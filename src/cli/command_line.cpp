#include "cli/command_line.h"

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/labelled_table.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "core/job.h"
#include "report/biplot_geometry.h"
#include "report/labelled_scores.h"
#include "report/score_file.h"
#include "report/stream_sink.h"
#include "report/svg_writer.h"

namespace species_scores {

namespace {

struct Failure {
    int status;
    std::string message;
};

int report(const Failure& failure)
{
    std::fprintf(stderr, "species-scores: %s\n", failure.message.c_str());
    return failure.status;
}

std::string shown_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// Reads one table into its room of the work storage.
std::optional<Failure> read_table(const std::string& path, const TableRoom& room, LabelledTable& table)
{
    const std::string name = shown_name(path);
    std::FILE* stream = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        return Failure{1, name + ": cannot open: " + std::strerror(errno)};
    LineReader lines(stream);
    auto failure = read_labelled_table(lines, name, room, table);
    if (stream != stdin)
        std::fclose(stream);
    if (failure)
        return Failure{failure->status, failure->message};
    return std::nullopt;
}

// Both tables must hold the same sites in the same order.
std::optional<Failure> check_sites(const Options& o, const LabelledTable& species, const LabelledTable& fitted)
{
    const std::string s = shown_name(o.species);
    const std::string f = shown_name(o.fitted);
    if (species.rows != fitted.rows)
        return Failure{2, s + " has " + std::to_string(species.rows) + " sites, " + f + " has " +
                              std::to_string(fitted.rows)};
    if (species.site_names.empty() || fitted.site_names.empty())
        return std::nullopt;
    for (std::size_t r = 0; r < species.site_names.size(); ++r) {
        if (species.site_names[r] == fitted.site_names[r])
            continue;
        return Failure{2, f + ":" + std::to_string(fitted.site_lines[r]) + ": site \"" + fitted.site_names[r] +
                              "\" where " + s + ":" + std::to_string(species.site_lines[r]) + " has \"" +
                              species.site_names[r] + "\" (site " + std::to_string(r + 1) +
                              "): the tables list their sites in different orders"};
    }
    return std::nullopt;
}

// The names of the output: the headers, else column numbers and axis1...
std::vector<std::string> names_or(const std::vector<std::string>& names, std::int32_t count, const char* prefix)
{
    if (!names.empty())
        return names;
    std::vector<std::string> made;
    for (std::int32_t i = 1; i <= count; ++i)
        made.push_back(prefix + std::to_string(i));
    return made;
}

// The plot's axes must be columns of the fitted table.
std::optional<Failure> check_axes(const Options& o, std::int32_t m)
{
    if (o.plot.empty())
        return std::nullopt;
    const std::string f = shown_name(o.fitted);
    if (m < 2)
        return Failure{2, "--plot: " + f + " has " + std::to_string(m) + " column" + (m == 1 ? "" : "s") +
                              "; a biplot needs two"};
    for (const std::int32_t axis : {o.axis_x, o.axis_y})
        if (axis > m)
            return Failure{2, "--axes: " + f + " has " + std::to_string(m) + " columns; there is no column " +
                                  std::to_string(axis)};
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
BiplotData biplot_data(const Options& o, const WorkStorage& w, const LabelledTable& species,
                       const LabelledTable& fitted)
{
    BiplotData data;
    for (std::int32_t r = 1; r <= w.n; ++r) {
        data.site_x.push_back(w.mat2[at(r, o.axis_x, w.ld_sites)]);
        data.site_y.push_back(w.mat2[at(r, o.axis_y, w.ld_sites)]);
    }
    data.site_names = !fitted.site_names.empty() ? fitted.site_names : species.site_names;
    data.species_names = names_or(species.column_names, w.p, "");
    auto title = [&](std::int32_t axis) {
        return fitted.column_names.empty() ? "Axis " + std::to_string(axis)
                                           : fitted.column_names[static_cast<std::size_t>(axis - 1)];
    };
    data.x_title = title(o.axis_x);
    data.y_title = title(o.axis_y);
    data.title = "Biplot of " + shown_name(o.species) + " and " + shown_name(o.fitted) + " (" +
                 source_name(o.source) + ")";
    return data;
}

// Writes the whole text, and gives the error of a failed write, 0 if none.
int write_text(std::FILE* stream, const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        return errno != 0 ? errno : EIO;
    return 0;
}

class CommandLineOutput final : public ScoreOutput {
public:
    CommandLineOutput(const Options& o, std::FILE* stream, std::vector<std::string> species,
                      std::vector<std::string> axes)
        : options_(o), sink_(stream), species_(std::move(species)), axes_(std::move(axes))
    {
    }
    void write_scores(const WorkStorage& w) override
    {
        if (options_.format == Format::fixed)
            write_score_file(sink_, options_.layout, w.p, w.m, w.corr, w.ld_species);
        else
            write_labelled_scores(sink_, options_.format == Format::csv ? Delimiter::comma : Delimiter::tab,
                                  species_, axes_, w.p, w.m, w.corr, w.ld_species);
    }
    int error() const { return sink_.error(); }

private:
    const Options& options_;
    StreamSink sink_;
    std::vector<std::string> species_;
    std::vector<std::string> axes_;
};

int run(const Options& o)
{
    if (auto refused = OutputFile::check(o.output, o.force))
        return report({1, *refused});
    if (!o.plot.empty())
        if (auto refused = OutputFile::check(o.plot, o.force))
            return report({1, *refused});
    auto w = std::make_unique<WorkStorage>();
    LabelledTable species, fitted;
    const TableRoom species_room{w->mat1, nmax, nmax, pmax, "species", "SPECIES_SCORES_MAX_SPECIES"};
    const TableRoom fitted_room{w->mat2, nmax, nmax, mmax, "columns", "SPECIES_SCORES_MAX_COLUMNS"};
    if (auto failure = read_table(o.species, species_room, species))
        return report(*failure);
    if (auto failure = read_table(o.fitted, fitted_room, fitted))
        return report(*failure);
    if (auto failure = check_sites(o, species, fitted))
        return report(*failure);
    w->n = species.rows;
    w->p = species.columns;
    w->m = fitted.columns;
    if (auto failure = check_axes(o, w->m))
        return report(*failure);
    BiplotData plot_data;
    if (!o.plot.empty())
        plot_data = biplot_data(o, *w, species, fitted);

    OutputFile output, plot;
    if (auto failed = output.open(o.output, o.force))
        return report({1, *failed});
    if (!o.plot.empty())
        if (auto failed = plot.open(o.plot, o.force))
            return report({1, *failed});
    CommandLineOutput scores(o, output.stream(), names_or(species.column_names, w->p, ""),
                             names_or(fitted.column_names, w->m, "axis"));
    StreamSink console(stdout); // the console's acceptance of a line is not tested
    run_job(*w, o.source, o.verbose ? &console : nullptr, scores);
    if (o.verbose)
        std::fflush(stdout);
    if (o.plot.empty()) {
        if (auto failed = output.commit(scores.error()))
            return report({1, *failed});
        return 0;
    }
    for (std::int32_t i = 1; i <= w->p; ++i) {
        plot_data.species_x.push_back(w->corr[at(i, o.axis_x, w->ld_species)]);
        plot_data.species_y.push_back(w->corr[at(i, o.axis_y, w->ld_species)]);
    }
    const int plot_error = write_text(plot.stream(), biplot_svg(lay_out_biplot(plot_data)));
    // Both are stored before either is moved into place, and a plot that
    // cannot be placed takes the score file back with it.
    if (auto failed = output.finish(scores.error()))
        return report({1, *failed});
    if (auto failed = plot.finish(plot_error))
        return report({1, *failed});
    if (auto failed = output.place())
        return report({1, *failed});
    if (auto failed = plot.place()) {
        output.withdraw();
        return report({1, *failed});
    }
    return 0;
}

} // namespace

int run_command_line(int argc, const char* const* argv)
{
    std::fesetenv(FE_DFL_ENV);
    install_command_line_signals();
    const ParsedOptions parsed = parse_options(argc, argv, stdout, stderr);
    if (!parsed.options)
        return parsed.status;
    return run(*parsed.options);
}

} // namespace species_scores
