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
#include "report/labelled_scores.h"
#include "report/score_file.h"
#include "report/stream_sink.h"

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
            write_score_file(sink_, options_.layout, w.p, w.m, w.corr);
        else
            write_labelled_scores(sink_, options_.format == Format::csv ? Delimiter::comma : Delimiter::tab,
                                  species_, axes_, w.p, w.m, w.corr, pmax);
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

    OutputFile output;
    if (auto failed = output.open(o.output, o.force))
        return report({1, *failed});
    CommandLineOutput scores(o, output.stream(), names_or(species.column_names, w->p, ""),
                             names_or(fitted.column_names, w->m, "axis"));
    StreamSink console(stdout); // the console's acceptance of a line is not tested
    run_job(*w, o.source, o.verbose ? &console : nullptr, scores);
    if (o.verbose)
        std::fflush(stdout);
    if (auto failed = output.commit(scores.error()))
        return report({1, *failed});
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
