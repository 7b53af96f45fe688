#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <utility>
#include <string_view>
#include <vector>

namespace species_scores {

namespace {

constexpr const char* usage = R"(Usage: species-scores -s SPECIES -f FITTED --source SOURCE -o OUTPUT [OPTIONS]
       species-scores -s SPECIES -e ENV -o OUTPUT [OPTIONS]
       species-scores            (no arguments: the question-and-answer dialogue)

Computes the species scores of a redundancy analysis from a species data
table (sites x species) and the table of fitted site scores (sites x axes),
rescaled for where the fitted site scores come from; or computes the
redundancy analysis itself from the species table and a table of
explanatory variables, and its species scores.

Options:
  -s, --species FILE     the species data table, sites x species (- for standard input)
  -f, --fitted FILE      the fitted site scores table, sites x axes (- for standard input)
  -e, --env FILE         instead of --fitted: the explanatory variables, sites x
                         variables; text columns are factors
      --factor NAME[,NAME...]
                         read these numeric columns of --env as factors
      --transform none|hellinger|chord
                         transform the species table first (default none)
      --site-scores FILE the RDA's fitted site scores (CSV, or TSV for .tsv)
      --summary FILE     the RDA's eigenvalues, R squared, biplot scores and
                         centroids as JSON (- for standard output)
      --permutations N|FILE
                         with --env: test the model by N random permutations of
                         the sites, or by those of FILE (one a line, 1 ... n)
      --seed S           the permutations' seed (default 1)
      --by model|margin  test the whole model (default), or each term given the others
      --save-permutations FILE
                         write the permutations used, one a line
      --source SOURCE    where the fitted site scores come from (with --env: rda):
                           rda or 1      a standard RDA
                           canoco3 or 2  Canoco 3.1, scaling -1 or -2
                           canoco4 or 3  Canoco 4, no post-transformation
  -o, --output FILE      the species score file to create (- for standard output)
      --format FORMAT    fixed, csv or tsv (default: csv for a name ending in .csv,
                         tsv for .tsv, otherwise fixed)
      --layout N         for fixed: 1 a line per species (default), 2 eight scores a line
      --plot FILE.svg    also draw the biplot: species arrows over the sites
                         (with --env, the variables' arrows and the levels' centroids)
      --axes A,B         the fitted site score columns it draws (default 1,2)
  -j, --threads N        the threads to work with (default: the CPUs this process
                         may use); the results are the same for any number
      --separator [TABLE=]tab|semicolon|comma|blank
                         the tables' separator instead of the one found
      --decimal [TABLE=]point|comma
                         the tables' decimal mark instead of the one found
      --header [TABLE=]yes|no
                         whether the first line is a header of column names
      --site-names [TABLE=]yes|no
                         whether the first column names the sites
                         (TABLE is species, fitted or env; without it, all;
                         the first line of --env is a header unless "no")
      --force            replace an existing output file
  -v, --verbose          show how each table was read, then the standard
                         deviations and correlations as the dialogue does
                         (all on standard error)
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Tables are read as R's write.csv(), write.csv2() and write.table(), pandas'
to_csv() and spreadsheets write them: the separator (tab, semicolon, comma
or blanks), a decimal comma, a header line of names and a first column of
site names are found from the first lines; UTF-8 or UTF-16 text.

Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a
bad option or a table that is not as it must be.
)";

Problem usage_error(std::string text) { return bad_input(std::move(text)); }

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ends_with(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

Source source_of(const std::string& text)
{
    const std::string value = lower(text);
    if (value == "rda" || value == "1")
        return Source::rda;
    if (value == "canoco3" || value == "2")
        return Source::canoco3;
    if (value == "canoco4" || value == "3")
        return Source::canoco4;
    throw usage_error("--source: expected rda, canoco3 or canoco4 (or 1, 2, 3), found \"" + text + "\"");
}

Format format_of(const std::string& text)
{
    const std::string value = lower(text);
    if (value == "fixed")
        return Format::fixed;
    if (value == "csv")
        return Format::csv;
    if (value == "tsv")
        return Format::tsv;
    throw usage_error("--format: expected fixed, csv or tsv, found \"" + text + "\"");
}

Layout layout_of(const std::string& text)
{
    if (text == "1")
        return Layout::line_per_species;
    if (text == "2")
        return Layout::eight_per_line;
    throw usage_error("--layout: expected 1 or 2, found \"" + text + "\"");
}

// A column number of --axes: 1 or more, digits only.
std::int32_t axis_of(std::string_view text, const std::string& whole)
{
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 1)
        throw usage_error("--axes: expected two column numbers as A,B, found \"" + whole + "\"");
    return value;
}

// One table override, VALUE or TABLE=VALUE with VALUE one of `choices`,
// into the settings it names.
template <class Value>
void override_of(const std::string& option, const std::string& text,
                 std::initializer_list<std::pair<const char*, Value>> choices,
                 std::optional<Value> TableSettings::*field, Options& options)
{
    const std::size_t equals = text.find('=');
    const std::string table = equals == std::string::npos ? "" : text.substr(0, equals);
    const std::string value = lower(equals == std::string::npos ? text : text.substr(equals + 1));
    if (!table.empty() && table != "species" && table != "fitted" && table != "env")
        throw usage_error(option + ": expected species=, fitted= or env= before the value, found \"" + text + "\"");
    const auto chosen = std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return value == c.first; });
    if (chosen == choices.end())
        throw usage_error(option + ": unexpected value \"" + text + "\"; see --help");
    if (table.empty() || table == "species")
        options.species_table.*field = chosen->second;
    if (table.empty() || table == "fitted")
        options.fitted_table.*field = chosen->second;
    if (table.empty() || table == "env")
        options.env_table.*field = chosen->second;
}

// A whole number of digits only, or nothing.
std::optional<std::uint64_t> whole_number(const std::string& text)
{
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// --permutations N or FILE, --seed, --by and --save-permutations.
void permutation_options(const std::string& permutations, const std::string& seed, const std::string& by,
                         Options& options)
{
    if (permutations.empty()) {
        for (const auto& [given, option] : {std::pair{!seed.empty(), "--seed"}, std::pair{!by.empty(), "--by"},
                                            std::pair{!options.save_permutations.empty(), "--save-permutations"}})
            if (given)
                throw usage_error(std::string(option) + ": only with --permutations");
        return;
    }
    if (options.env.empty())
        throw usage_error("--permutations: only with --env");
    if (const auto count = whole_number(permutations)) {
        if (*count < 1 || *count > 10000000)
            throw usage_error("--permutations: expected 1 to 10000000 permutations or a file, found \"" + permutations +
                              "\"");
        options.permutations = static_cast<std::int64_t>(*count);
    } else {
        options.permutations_file = permutations;
    }
    if (!seed.empty()) {
        const auto value = whole_number(seed);
        if (!value)
            throw usage_error("--seed: expected a whole number from 0 to 18446744073709551615, found \"" + seed + "\"");
        if (!options.permutations_file.empty())
            throw usage_error("--seed: the permutations come from " + options.permutations_file);
        options.seed = *value;
    }
    if (!by.empty()) {
        const std::string value = lower(by);
        if (value != "model" && value != "margin")
            throw usage_error("--by: expected model or margin, found \"" + by + "\"");
        options.by_margin = value == "margin";
    }
    if (options.summary.empty() && !options.verbose)
        throw usage_error("--permutations: the test needs --summary or -v to show its result");
}

Transform transform_of(const std::string& text)
{
    const std::string value = lower(text);
    if (value == "none")
        return Transform::none;
    if (value == "hellinger")
        return Transform::hellinger;
    if (value == "chord")
        return Transform::chord;
    throw usage_error("--transform: expected none, hellinger or chord, found \"" + text + "\"");
}

// The names of --factor, given once or more, each NAME[,NAME...].
std::vector<std::string> names_of(const std::vector<std::string>& given)
{
    std::vector<std::string> names;
    for (const std::string& text : given) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = text.find(',', from);
            const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (name.empty())
                throw usage_error("--factor: expected column names as NAME[,NAME...], found \"" + text + "\"");
            names.push_back(name);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return names;
}

void axes_of(const std::string& text, Options& options)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw usage_error("--axes: expected two column numbers as A,B, found \"" + text + "\"");
    const std::string_view all = text;
    options.axis_x = axis_of(all.substr(0, comma), text);
    options.axis_y = axis_of(all.substr(comma + 1), text);
    if (options.axis_x == options.axis_y)
        throw usage_error("--axes: the two axes must differ, found \"" + text + "\"");
}

} // namespace

Format format_of_name(const std::string& output)
{
    const std::string name = lower(output);
    if (ends_with(name, ".csv"))
        return Format::csv;
    if (ends_with(name, ".tsv"))
        return Format::tsv;
    return Format::fixed;
}

ParsedOptions parse_options(int argc, const char* const* argv)
{
    CLI::App app{"species scores of a redundancy analysis", "species-scores"};
    Options options;
    std::string source, format, layout, axes, transform;
    std::vector<std::string> factors;
    std::vector<std::string> separators, decimals, headers, site_names;
    app.add_option("-s,--species", options.species)->required();
    auto* fitted = app.add_option("-f,--fitted", options.fitted);
    auto* env = app.add_option("-e,--env", options.env);
    fitted->excludes(env);
    app.add_option("--source", source);
    app.add_option("--transform", transform);
    app.add_option("--factor", factors);
    app.add_option("--site-scores", options.site_scores);
    app.add_option("--summary", options.summary);
    std::string permutations, seed, by;
    app.add_option("--permutations", permutations);
    app.add_option("--seed", seed);
    app.add_option("--by", by);
    app.add_option("--save-permutations", options.save_permutations);
    app.add_option("-o,--output", options.output)->required();
    app.add_option("--format", format);
    app.add_option("--layout", layout);
    app.add_option("--plot", options.plot);
    app.add_option("--axes", axes);
    app.add_option("-j,--threads", options.threads)->check(CLI::Range(1, 4096));
    app.add_option("--separator", separators);
    app.add_option("--decimal", decimals);
    app.add_option("--header", headers);
    app.add_option("--site-names", site_names);
    app.add_flag("--force", options.force);
    app.add_flag("-v,--verbose", options.verbose);
    app.set_version_flag("-V,--version", "species-scores " SPECIES_SCORES_VERSION);
    try {
        app.parse(argc, argv);
        if (options.fitted.empty() && options.env.empty())
            throw usage_error("one of --fitted and --env is required");
        if (!options.fitted.empty() && source.empty())
            throw usage_error("--source is required");
        if (!source.empty())
            options.source = source_of(source);
        if (!options.env.empty() && options.source != Source::rda)
            throw usage_error("--source: an RDA of --env is a standard RDA; the other sources describe fitted site "
                              "scores computed elsewhere");
        if (!transform.empty())
            options.transform = transform_of(transform);
        options.factors = names_of(factors);
        for (const auto& [given, option] :
             {std::pair{&options.site_scores, "--site-scores"}, std::pair{&options.summary, "--summary"}})
            if (!given->empty() && options.env.empty())
                throw usage_error(std::string(option) + ": only with --env");
        if (!options.factors.empty() && options.env.empty())
            throw usage_error("--factor: only with --env");
        permutation_options(permutations, seed, by, options);
        // The explanatory table's first line names its variables.
        if (!options.env_table.header)
            options.env_table.header = true;
        for (const std::string& text : separators)
            override_of<Separator>("--separator", text,
                                   {{"tab", Separator::tab},
                                    {"semicolon", Separator::semicolon},
                                    {"comma", Separator::comma},
                                    {"blank", Separator::blanks}},
                                   &TableSettings::separator, options);
        for (const std::string& text : decimals)
            override_of<DecimalMark>("--decimal", text, {{"point", DecimalMark::point}, {"comma", DecimalMark::comma}},
                                     &TableSettings::decimal, options);
        for (const std::string& text : headers)
            override_of<bool>("--header", text, {{"yes", true}, {"no", false}}, &TableSettings::header, options);
        for (const std::string& text : site_names)
            override_of<bool>("--site-names", text, {{"yes", true}, {"no", false}}, &TableSettings::site_names,
                              options);
        options.format = format.empty() ? format_of_name(options.output) : format_of(format);
        if (!layout.empty()) {
            options.layout = layout_of(layout);
            if (options.format != Format::fixed)
                throw usage_error("--layout: only the fixed format has layouts");
        }
        if (!axes.empty()) {
            if (options.plot.empty())
                throw usage_error("--axes: only with --plot");
            axes_of(axes, options);
        }
        const int from_input = (options.species == "-") + (options.fitted == "-") + (options.env == "-");
        if (from_input > 1)
            throw usage_error("standard input can hold only one of the tables");
        const int to_output = (options.output == "-") + (options.plot == "-") + (options.summary == "-");
        if (to_output > 1)
            throw usage_error("standard output can hold only one of the score file, the plot and the summary");
        if (options.save_permutations == "-")
            throw usage_error("--save-permutations: a file name, not standard output");
        if (options.site_scores == "-")
            throw usage_error("--site-scores: a file name, not standard output");
        return {options, {}, {}};
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, usage, {}};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, std::string(version.what()) + "\n", {}};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, {}, usage_error(e.what())};
    } catch (const Problem& refusal) {
        return {std::nullopt, {}, refusal};
    }
}

} // namespace species_scores
