/*
 * Carries one command from its arguments to its output files. run_command_line() prepares the
 * process and parses the options; run() then does a genome scan, or reads the tables and takes one
 * of two roads: species scores from given fitted site scores, or an analysis on explanatory
 * variables. Both roads share the WorkStorage and fill the axis names and plot data from which the
 * outputs are made. The steps hand back a Problem or nothing, and run() stops at the first
 * Problem. Outputs are opened and written first and put in place together by one commit at the
 * end.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/rda_run.h"
#include "cli/run_outputs.h"
#include "cli/selection_run.h"
#include "cli/scan_run.h"
#include "job/rda_job.h"
#include "job/scores_job.h"
#include "job/storage.h"
#include "report/biplot_geometry.h"
#include "report/labelled_scores.h"
#include "report/rda_summary.h"
#include "report/score_file.h"
#include "report/stream_sink.h"
#include "report/svg_writer.h"
#include "system/available_cpus.h"
#include "system/signals.h"
#include "table/chunked_table.h"
#include "table/distance_file.h"
#include "table/explanatory_table.h"
#include "table/labelled_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"

namespace species_scores {

namespace {

// A refusal: its status and its line, as the tables report theirs.
int report(const Problem& refusal)
{
    // The message goes to standard error, which leaves standard output to data alone. The caller
    // passes the returned code on as the status of the process.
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
    // Given names are returned as they are, without comparing their number with `count`. Otherwise
    // a prefix "axis" and a count of 2 make "axis1" and "axis2", and an empty prefix makes "1" and
    // "2".
    if (!names.empty())
        return names;
    std::vector<std::string> made;
    for (std::int32_t i = 1; i <= count; ++i)
        made.push_back(prefix + std::to_string(i));
    return made;
}

// The second table of a run: the fitted site scores or the explanatory variables.
const std::string& second_path(const Options& options) { return options.env.empty() ? options.fitted : options.env; }
// Must make the same choice as second_path(), since the two together name the table and its role
// in a refusal.
const char* second_role(const Options& options) { return options.env.empty() ? "fitted" : "env"; }

// The plot's axes must be columns of the fitted table, or axes of the RDA.
std::optional<Problem> check_axes(const Options& options, std::int32_t m)
{
    // Without a plot the axes are not used, so a result with a single axis is accepted.
    if (options.plot.empty())
        return std::nullopt;
    // The number of RDA axes is known only once the analysis has begun, so this check is handed to
    // it as a callback and not made when the options are parsed.
    if (!options.env.empty() && m < 2)
        return bad_input("--plot: the RDA has " + std::to_string(m) + " axis; a biplot needs two");
    const std::string f = display_name(options.fitted);
    if (m < 2)
        return bad_input("--plot: " + f + " has " + std::to_string(m) + " column" + (m == 1 ? "" : "s") +
                         "; a biplot needs two");
    const std::string holder = options.env.empty() ? f : std::string("the RDA");
    // Only the upper bound is tested here: with m = 3, --axes 1 and 4 is refused for the 4. The
    // axes count from 1, and add_sites() subtracts 1 from them without a further test.
    for (const std::int32_t axis : {options.axis_x, options.axis_y})
        if (axis > m)
            return bad_input("--axes: " + holder + " has " + std::to_string(m) +
                             (options.env.empty() ? " columns; there is no column " : " axes; there is no axis ") +
                             std::to_string(axis));
    return std::nullopt;
}

// Gives the wording of the plot's title.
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
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new source is not handled.
    return "";
}

// The site names of a run: from whichever table names them, else 1 ... n.
std::vector<std::string> site_names_of(const LabelledTable& species, const LabelledTable& second)
{
    // The second table's names win when both tables have them. The result may be empty when
    // neither does, and a caller that needs names must number the sites itself.
    return !second.site_names.empty() ? second.site_names : species.site_names;
}

// The fitted site scores the biplot draws, on its two axes, from an n x k
// matrix of leading dimension ld.
void add_sites(const Options& options, const double* scores, std::int32_t n, std::int32_t ld, BiplotData& data)
{
    // The matrix lies column by column, ld apart: axis 2 with ld 8 puts row 3, counted from 0, at
    // 3 + 1 * 8 = 11. The product is taken in ptrdiff_t, so that a large table does not overflow
    // 32 bits.
    for (std::int32_t r = 0; r < n; ++r) {
        data.site_x.push_back(scores[r + static_cast<std::ptrdiff_t>(options.axis_x - 1) * ld]);
        data.site_y.push_back(scores[r + static_cast<std::ptrdiff_t>(options.axis_y - 1) * ld]);
    }
}

// The triplot of vegan's scores in a scaling, on the plot's two axes: the
// sites' weighted sums, the species, the numeric variables' arrows and
// the levels' centroids, as vegan's plot() shows them.
TriplotData triplot_data(const Options& options, const std::vector<std::string>& numeric, const VeganScores& scores,
                         const std::vector<std::string>& species_names, const std::vector<std::string>& site_names,
                         const std::vector<std::string>& axis_names, const std::string& title)
{
    // Axes count from 1 in the options and from 0 here. They must already have passed
    // check_axes(), because the vectors below are indexed by them without a test.
    const auto x = static_cast<std::size_t>(options.axis_x - 1), y = static_cast<std::size_t>(options.axis_y - 1);
    TriplotData data;
    const auto n = static_cast<std::size_t>(scores.n), p = static_cast<std::size_t>(scores.p);
    // The weighted sums may not have been computed; the sites then come from `lc`. Either matrix
    // is stored by columns of n: for n = 10, x = 1 and i = 3 the score is element 13.
    const std::vector<double>& sites = scores.wa.empty() ? scores.lc : scores.wa;
    for (std::size_t i = 0; i < n; ++i) {
        data.site_x.push_back(sites[x * n + i]);
        data.site_y.push_back(sites[y * n + i]);
    }
    data.site_names = site_names;
    for (std::size_t j = 0; j < p; ++j) {
        data.species_x.push_back(scores.species[x * p + j]);
        data.species_y.push_back(scores.species[y * p + j]);
    }
    data.species_names = species_names;
    // Rows of the biplot scores whose name is not a numeric variable are left out: the levels of a
    // factor are shown by their centroids instead of by arrows.
    for (const NamedScores& row : scores.biplot)
        if (std::find(numeric.begin(), numeric.end(), row.name) != numeric.end()) {
            data.variable_x.push_back(row.scores[x]);
            data.variable_y.push_back(row.scores[y]);
            data.variable_names.push_back(row.name);
        }
    for (const NamedScores& row : scores.centroids) {
        data.centroid_x.push_back(row.scores[x]);
        data.centroid_y.push_back(row.scores[y]);
        data.centroid_names.push_back(row.name);
    }
    data.x_title = axis_names[x];
    data.y_title = axis_names[y];
    // The title already names the two tables; the scaling is added because the same analysis gives
    // other coordinates in another scaling.
    data.title = title + ", scaling " + std::to_string(scores.scaling);
    return data;
}

// The names and titles of the biplot.
void name_biplot(const Options& options, const LabelledTable& species, const LabelledTable& second,
                 const std::vector<std::string>& species_names, const std::vector<std::string>& axis_names,
                 BiplotData& data)
{
    data.site_names = site_names_of(species, second);
    data.species_names = species_names;
    auto title = [&](std::int32_t axis) {
        // Columns without headers are called by their number, so that axis 2 reads "Axis 2".
        return axis_names.empty() ? "Axis " + std::to_string(axis) : axis_names[static_cast<std::size_t>(axis - 1)];
    };
    data.x_title = title(options.axis_x);
    data.y_title = title(options.axis_y);
    data.title = "Biplot of " + display_name(options.species) + " and " + display_name(second_path(options)) + " (" +
                 source_name(options.source) + ")";
}

// The species count is also held in single precision, exact up to 2^24.
Problem too_many_species(const Options& options, std::int64_t count)
{
    return run_failure(display_name(options.species), std::to_string(count) + " species, more than the " +
                                                          std::to_string(most_species) +
                                                          " that single precision counts exactly");
}

// Storage for the tables, or the problem of its size.
std::optional<Problem> take(std::variant<std::unique_ptr<WorkStorage>, Problem> made, std::unique_ptr<WorkStorage>& w)
{
    // Copies the problem out or moves the storage into `w`; on a problem `w` is left as it was.
    if (auto* problem = std::get_if<Problem>(&made))
        return *problem;
    w = std::move(std::get<std::unique_ptr<WorkStorage>>(made));
    return std::nullopt;
}

// Reads the tables into storage sized by them: each is surveyed first (its
// shape and its records counted), then read. The second table is the
// fitted site scores, read into the storage, or the explanatory variables,
// kept as cells, whose design sizes the storage of the RDA.
std::optional<Problem> read_tables(const Options& options, int threads, std::unique_ptr<WorkStorage>& w,
                                   LabelledTable& species, LabelledTable& second)
{
    // The order of the checks decides which fault is reported when there are several. Whatever can
    // be told from the surveys, such as column and site counts, is refused before storage is
    // taken.
    const ReadPlan plan{threads};
    const bool env = !options.env.empty();
    const std::string species_file = display_name(options.species);
    const std::string second_file = display_name(second_path(options));
    ChunkedTable species_table, second_table;
    if (auto failure = species_table.survey(options.species, species_file, options.species_table, plan))
        return failure;
    // Checked after the survey and before the storage is sized, so that an oversized table costs
    // no memory for its matrix.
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
    // The counts are known to differ, so both readings serve only to find faults and site names
    // for the message; a null matrix keeps the numbers from being stored.
    if (species_table.rows() != second_table.rows()) {
        // Each table's own faults come first, as a reading of it finds them.
        if (auto failure = species_table.read(nullptr, 0, species))
            return failure;
        if (auto failure = second_table.read(nullptr, 0, second))
            return failure;
        return different_counts(pair);
    }
    const std::int32_t n = species_table.rows();
    if (env) {
        // The explanatory variables are read before the species, because their design sizes the
        // storage into which the species are then read.
        if (auto failure = second_table.read(nullptr, 0, second))
            return failure;
        if (auto failure = take(rda_storage_for(options, second, n, species_table.columns()), w))
            return failure;
    } else if (auto failure = take(storage_for(n, species_table.columns(), second_table.columns()), w)) {
        return failure;
    }
    // Needs the storage taken above: the numbers go straight into mat1, with ld_sites between the
    // starts of two columns.
    if (auto failure = species_table.read(w->mat1, w->ld_sites, species))
        return failure;
    if (env) {
        // Must follow the reading of the species table, whose site names decide whether the first
        // explanatory column holds names and not a variable.
        take_site_names_from_first_column(second, species.site_names);
        // A table of the site names alone explains nothing: said as such.
        if (second.columns < 1)
            return bad_input(second_file + " has no explanatory variable beside its site names");
    }
    else if (auto failure = second_table.read(w->mat2, w->ld_sites, second))
        return failure;
    if (auto failure = check_sites(pair))
        return failure;
    w->n = n;
    w->p = species.columns;
    // For an RDA the number of axes is not known yet. The 0 holds until the analysis has run; the
    // axis names and the outputs read w->m after that.
    w->m = env ? 0 : second.columns;
    if (auto failure = check_site_count(w->n, species_file, second_file))
        return failure;
    // Names are checked last, once both tables are known to describe the same sites. A name that
    // occurs twice would make rows of the labelled output ambiguous.
    if (auto failure = check_unique_names(species_file, species, "species"))
        return failure;
    return check_unique_names(second_file, second, env ? "variable" : "column");
}

// A further table of the same sites, kept as cells as the explanatory
// table is: read, its count of sites and its site names checked against
// `reference`'s, a first column of those names taken out; `what` names
// its columns in the refusals ("covariable").
std::optional<Problem> read_site_table(const std::string& path, const TableSettings& settings, int threads,
                                       const LabelledTable& reference, const std::string& reference_file,
                                       const char* role, const std::string& what, LabelledTable& read)
{
    const std::string file = display_name(path);
    ChunkedTable table;
    if (auto failure = table.survey(path, file, settings, ReadPlan{threads}))
        return failure;
    if (table.columns() < 1)
        return bad_input(file + " has no " + what);
    if (auto failure = table.read(nullptr, 0, read))
        return failure;
    const TablePair pair{reference, reference_file, read, file, role};
    // The counts are compared before the names, since names can be matched row by row only when
    // both tables have as many rows.
    if (read.rows != reference.rows)
        return different_counts(pair);
    // May take away the only column, which is why the number of columns is tested a second time
    // below.
    take_site_names_from_first_column(read, reference.site_names);
    if (read.columns < 1)
        return bad_input(file + " has no " + what + " beside its site names");
    return check_sites(pair);
}

// A db-RDA of given distances without a species table: the matrix, and
// the explanatory table of its sites, the storage sized by its design.
std::optional<Problem> read_distances_and_env(const Options& options, int threads, const DistanceMatrix& matrix,
                                              std::unique_ptr<WorkStorage>& w, LabelledTable& names,
                                              LabelledTable& env)
{
    const std::string file = display_name(options.distances);
    const std::string env_file = display_name(options.env);
    // `names` stands in for the species table: it holds only the sites of the matrix, so that the
    // explanatory table can be checked against them as against species sites.
    names.rows = matrix.n;
    names.site_names = matrix.names;
    names.site_lines = matrix.lines;
    if (auto failure =
            read_site_table(options.env, options.env_table, threads, names, file, "env", "explanatory variable", env))
        return failure;
    if (auto failure = take(rda_storage_for(options, env, matrix.n, 0), w))
        return failure;
    w->n = matrix.n;
    // No species: loops over the species scores run zero times and need no case of their own.
    w->p = 0;
    if (auto failure = check_site_count(w->n, file, env_file))
        return failure;
    return check_unique_names(env_file, env, "variable");
}

// The table of covariables: the same sites in the same order as the
// species table.
std::optional<Problem> read_covariables(const Options& options, int threads, const LabelledTable& species,
                                        LabelledTable& covariables)
{
    if (auto failure = read_site_table(options.covariables, options.covariables_table, threads, species,
                                       display_name(options.species), "covariables", "covariable", covariables))
        return failure;
    return check_unique_names(display_name(options.covariables), covariables, "covariable");
}

// --blocks FILE:NAME or --plots FILE:NAME: the column NAME of another
// table of the same sites, read by the same rules; nothing when the
// option names a column of the explanatory tables instead.
std::optional<Problem> read_code_table(const std::string& given, int threads, const LabelledTable& species,
                                       const std::string& species_file, std::vector<std::int32_t>& codes)
{
    // The last colon divides, so that a path may hold colons itself: "a:b.csv:plot" gives the file
    // "a:b.csv" and the column "plot".
    const std::size_t colon = given.rfind(':');
    // Not a fault: `codes` stays empty, and the option's text is left to design_of(), which looks
    // at the explanatory tables. A column name that holds a colon therefore still works, unless
    // the part before it names an existing file.
    if (colon == std::string::npos || colon == 0 || !std::filesystem::is_regular_file(given.substr(0, colon)))
        return std::nullopt;
    const std::string path = given.substr(0, colon), name = given.substr(colon + 1);
    const std::string file = display_name(path);
    TableSettings settings{"blocks", {}, {}, true, {}, true};
    ChunkedTable table;
    LabelledTable read;
    if (auto failure = table.survey(path, file, settings, ReadPlan{threads}))
        return failure;
    if (auto failure = table.read(nullptr, 0, read))
        return failure;
    const TablePair pair{species, species_file, read, file, "blocks"};
    if (read.rows != species.rows)
        return different_counts(pair);
    // Done before the columns are formed, so that a column of site names is not offered as a
    // column of codes.
    take_site_names_from_first_column(read, species.site_names);
    if (auto failure = check_sites(pair))
        return failure;
    std::vector<ExplanatoryColumn> columns;
    const std::vector<std::string> names = explanatory_names(read);
    // The codes are texts whatever they look like: a block is a label.
    if (auto failure = explanatory_columns(read, file, names, columns))
        return failure;
    // The first column of that name is taken, and its texts become integer codes. Without a match
    // the refusal names the file and the column.
    for (const ExplanatoryColumn& column : columns)
        if (column.name == name) {
            codes = codes_of(column);
            return std::nullopt;
        }
    return bad_input(file, "there is no column \"" + name + "\"");
}

// No two files of a run may be one: an output over an input, or over
// another output, by any path.
std::optional<Problem> check_distinct(const Options& options)
{
    // An output missing from this list would not be compared with the others. A new output option
    // must be added here and also to the list in run() that checks each path.
    const OutputFile::Named outputs[] = {
        {"--output", &options.output},
        {"--plot", &options.plot},
        {"--site-scores", &options.site_scores},
        {"--vegan-species", &options.vegan_species},
        {"--summary", &options.summary},
        {"--save-permutations", &options.save_permutations},
        {"--partition-plot", &options.analysis.partition_plot}};
    const OutputFile::Named inputs[] = {
        {"--species", &options.species},
        {"--fitted", &options.fitted},
        {"--env", &options.env},
        {"--covariables", &options.covariables},
        {"--distances", &options.distances},
        {"--permutations", &options.permutations_file}};
    // Options that were not given have empty paths and are passed over. The index `o` tells the
    // check which entry is being tested, so that it is not compared with itself.
    for (std::size_t o = 0; o < std::size(outputs); ++o)
        if (!outputs[o].second->empty())
            if (auto refused = OutputFile::check_distinct(outputs, o, inputs))
                return refused;
    return std::nullopt;
}

// Labels for sites that no table names: a count of 3 gives "1", "2" and "3".
std::vector<std::string> numbered(std::int32_t count)
{
    std::vector<std::string> names;
    for (std::int32_t i = 1; i <= count; ++i)
        names.push_back(std::to_string(i));
    return names;
}

// The species scores into the score output, in its format.
void write_scores(const Options& options, LineSink& sink, const WorkStorage& w,
                  const std::vector<std::string>& species_names, const std::vector<std::string>& axes, int threads)
{
    // The fixed layout has no place for names, so only the labelled formats receive the species
    // and axis names. Both read the same w.p x w.m matrix with ld_species between columns.
    if (options.format == Format::fixed)
        write_score_file(sink, options.layout, w.p, w.m, w.corr, w.ld_species, threads);
    else
        write_labelled_scores(sink, options.format == Format::csv ? Delimiter::comma : Delimiter::tab, species_names,
                              axes, w.p, w.m, w.corr, w.ld_species, threads);
}

int run(const Options& options)
{
    // A genome scan has its own inputs and outputs, so it branches off before the checks of paths
    // and the reading of tables, which are for the other analyses.
    if (!options.scan.genotypes.empty()) {
        if (auto failed = run_genome_scan(options))
            return report(*failed);
        return exit_code(ExitStatus::success);
    }
    if (auto refused = check_distinct(options))
        return report(*refused);
    // All output paths are tested before anything is read, so that a long analysis does not end in
    // a refusal that could have come at once.
    for (const std::string* path :
         {&options.output, &options.plot, &options.site_scores, &options.vegan_species, &options.summary,
          &options.save_permutations, &options.analysis.partition_plot})
        if (!path->empty())
            if (auto refused = OutputFile::check(*path, options.force))
                return report(*refused);
    // A thread count given by the user goes before the count of the machine, and 0 or less asks
    // for the latter.
    const int threads = options.threads > 0 ? options.threads : available_cpus();
    std::unique_ptr<WorkStorage> w;
    LabelledTable species, second, covariables;
    DistanceMatrix distances;
    if (!options.distances.empty())
        if (auto failure = read_distance_matrix(options.distances, threads, distances))
            return report(*failure);
    // Without a species table `species` receives the sites of the distance matrix, so that the
    // code below can use its names and lines on either road.
    if (options.species.empty()) {
        if (auto failure = read_distances_and_env(options, threads, distances, w, species, second))
            return report(*failure);
    } else {
        if (auto failure = read_tables(options, threads, w, species, second))
            return report(*failure);
        if (!options.distances.empty()) {
            // Distances beside a species table must describe the same sites in the same order. The
            // matrix is dressed as a table to use the same checks and messages.
            LabelledTable names;
            names.rows = distances.n;
            names.site_names = distances.names;
            names.site_lines = distances.lines;
            const TablePair pair{species, display_name(options.species), names, display_name(options.distances),
                                 "distances"};
            if (distances.n != species.rows)
                return report(different_counts(pair));
            if (auto failure = check_sites(pair))
                return report(*failure);
        }
    }
    if (!options.covariables.empty())
        if (auto failure = read_covariables(options, threads, species, covariables))
            return report(*failure);
    if (options.verbose) {
        describe_reading(display_name(options.species), species);
        describe_reading(display_name(second_path(options)), second);
        if (!options.covariables.empty())
            describe_reading(display_name(options.covariables), covariables);
    }
    const TableOrigin species_origin{display_name(options.species), species.site_lines};
    BiplotData plot_data;
    DesignMatrix rda_design;
    std::vector<std::string> design_numeric_names; // the variables a triplot draws as arrows
    std::vector<std::string> axis_names;
    std::optional<RdaOutcome> rda;
    std::string diagnostics;
    if (options.env.empty()) {
        ScoresRequest request;
        request.storage = w.get();
        request.source = options.source;
        request.transform = options.transform;
        request.species = species_origin;
        request.fitted_name = display_name(options.fitted);
        request.fitted_columns = second.column_names;
        request.diagnostics = options.verbose;
        request.threads = threads;
        // The scores standardize the fitted columns in place: the plot
        // takes its sites before.
        request.before_scores = [&](std::int32_t m) -> std::optional<Problem> {
            if (auto failure = check_axes(options, m))
                return failure;
            if (!options.plot.empty())
                add_sites(options, w->mat2, w->n, w->ld_sites, plot_data);
            return std::nullopt;
        };
        auto outcome = run_species_scores(request);
        if (const auto* problem = std::get_if<Problem>(&outcome))
            return report(*problem);
        diagnostics = std::move(std::get<ScoresOutcome>(outcome).diagnostics);
        axis_names = second.column_names;
    } else {
        DesignMatrix& design = rda_design;
        std::optional<PermutationRestrictions> restrictions;
        std::vector<std::int32_t> block_codes, plot_codes;
        // Both options follow one rule. A code vector left empty means that the option was not
        // given or that it names a column of the explanatory tables.
        for (const auto& [given, codes] : {std::pair{&options.blocks, &block_codes}, std::pair{&options.plots, &plot_codes}})
            if (!given->empty())
                if (auto failure = read_code_table(*given, threads, species, display_name(options.species), *codes))
                    return report(*failure);
        if (auto failure = design_of(options, second, covariables, w->n, design, restrictions, block_codes, plot_codes))
            return report(*failure);
        RdaRequest request;
        // The test is set up only when permutations are asked for, by number or by file; otherwise
        // the request keeps its defaults.
        if (options.permutations > 0 || !options.permutations_file.empty())
            if (auto failure = test_request(options, w->n, threads, request.test))
                return report(*failure);
        request.test.restrictions = restrictions;
        request.storage = w.get();
        request.design = &design;
        request.transform = options.transform;
        request.scale = options.scale;
        request.species = species_origin;
        request.species_names = species.column_names;
        request.env_name = display_name(options.env);
        // The captured options outlive the analysis, so the reference stays valid when the
        // callback runs.
        request.check_axes = [&](std::int32_t axes) { return check_axes(options, axes); };
        request.flip = options.flip;
        request.unconstrained = options.unconstrained;
        request.scaling = options.scaling;
        // vegan's species scores are needed even without a scaling, because --vegan-species then
        // falls back to scaling 2 when it is written.
        request.vegan_scores = !options.vegan_species.empty();
        // The triplot of a scaling draws the sites' weighted sums, as vegan's plot() does.
        request.weighted_sums = options.weighted_sums || (options.scaling && !options.plot.empty());
        // Either a named method or a given matrix turns the analysis into one of distances.
        // `given` points into `distances`, which lives until run() returns; when it is null, the
        // distances have to come from the method.
        if (options.distance || !options.distances.empty()) {
            DistanceRequest distance;
            distance.method = options.distance;
            distance.binary = options.binary;
            distance.given = options.distances.empty() ? nullptr : &distances.d;
            distance.square_root = options.sqrt_distances;
            distance.add = options.add;
            request.distance = distance;
            request.site_names = site_names_of(species, second);
        }
        request.diagnostics = options.verbose;
        request.threads = threads;
        std::vector<std::string> notes;
        auto outcome = run_analysis(options, species, second, threads, request, notes);
        // Printed before the outcome is looked at, so that the notes are seen even when the
        // analysis is refused.
        for (const std::string& note : notes)
            std::fprintf(stderr, "species-scores: %s: %s\n", request.env_name.c_str(), note.c_str());
        if (const auto* problem = std::get_if<Problem>(&outcome))
            return report(*problem);
        rda = std::move(std::get<RdaOutcome>(outcome));
        // Factors are drawn as centroids, and conditioning terms are left out of the triplot, so
        // neither is listed as an arrow.
        for (const Term& term : design.terms)
            if (!term.factor && !term.condition)
                design_numeric_names.push_back(term.name);
        diagnostics = std::move(rda->diagnostics);
        axis_names = rda_axis_names(w->m);
        // Axes of a distance-based analysis get the prefix "db" before any output uses the names,
        // so that tables and plots agree.
        if (rda->dbrda)
            for (std::string& name : axis_names)
                name = "db" + name;
        // Here the leading dimension is n itself, as the site scores are packed without padding,
        // unlike those in mat2.
        if (!options.plot.empty())
            add_sites(options, rda->rda.site_scores.data(), w->n, w->n, plot_data);
        if (options.verbose)
            std::fputs(summary_text(rda->summary).c_str(), stderr);
        if (!options.plot.empty())
            add_variables(rda->summary, options, plot_data);
    }
    const std::vector<std::string> species_names = names_or_numbered(species.column_names, w->p, "");
    // Waits for both roads to have set the axis names; an empty list makes the titles fall back to
    // numbers.
    if (!options.plot.empty())
        name_biplot(options, species, second, species_names, axis_names, plot_data);

    // Owns the files opened from here on. None is in its final place before commit(), so that a
    // refusal in between leaves no part of the outputs behind as if it were complete.
    RunOutputs outputs;
    std::optional<Problem> refused;
    // Without a species table (a db-RDA of given distances) there are no
    // species scores to write.
    OutputFile* output = nullptr;
    // Opened ahead of the other outputs but written after them, so that a path that cannot be
    // opened is refused before anything is written.
    if (!options.output.empty()) {
        output = outputs.open(options.output, options.force, refused);
        if (output == nullptr)
            return report(*refused);
    }
    if (!options.site_scores.empty()) {
        OutputFile* file = outputs.open(options.site_scores, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        StreamSink sink(file->stream());
        std::vector<std::string> sites = site_names_of(species, second);
        if (sites.empty())
            sites = numbered(w->n);
        // The ending of the file's own name picks the delimiter, independent of --format: a tsv
        // name gives tabs, any other a comma.
        const Delimiter delimiter =
            format_of_name(options.site_scores) == Format::tsv ? Delimiter::tab : Delimiter::comma;
        // In a scaling, vegan's site scores; else the fitted site scores.
        const double* scores = !rda->vegan                ? rda->rda.site_scores.data()
                               : options.weighted_sums ? rda->vegan->wa.data()
                                                       : rda->vegan->lc.data();
        write_labelled_table(sink, delimiter, "site", sites, axis_names, scores, w->n, threads);
        // The sink keeps a failed write to itself; handing its error to the file is what lets the
        // run learn of it. Each sink used here needs this step.
        file->note_write_error(sink.error());
    }
    if (!options.vegan_species.empty()) {
        OutputFile* file = outputs.open(options.vegan_species, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        StreamSink sink(file->stream());
        // vegan's own default scaling where none is asked for.
        const VeganScores species_scores =
            rda->vegan ? *rda->vegan
                       : in_scaling(*rda->vegan_unscaled, rda->rda.eigenvalues, rda->rda.total_variance, 2);
        const Delimiter delimiter =
            format_of_name(options.vegan_species) == Format::tsv ? Delimiter::tab : Delimiter::comma;
        // The rows are species, so the distance between columns is w->p here, where the table of
        // sites has w->n.
        write_labelled_table(sink, delimiter, "species", species_names, axis_names, species_scores.species.data(),
                             w->p, threads);
        file->note_write_error(sink.error());
    }
    if (!options.summary.empty()) {
        OutputFile* file = outputs.open(options.summary, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        file->write(summary_json(rda->summary));
    }
    if (!options.save_permutations.empty()) {
        OutputFile* file = outputs.open(options.save_permutations, options.force, refused);
        if (file == nullptr)
            return report(*refused);
        file->write(permutation_lines(rda->permutations_used, w->n));
    }
    OutputFile* plot = nullptr;
    if (!options.plot.empty()) {
        plot = outputs.open(options.plot, options.force, refused);
        if (plot == nullptr)
            return report(*refused);
    }
    // Diagnostics go to standard error: standard output holds only data.
    if (options.verbose)
        std::fputs(diagnostics.c_str(), stderr);
    // `output` is null when no score file was asked for. The diagnostics are already out by now,
    // so they come before the data when both streams go to one terminal.
    if (output != nullptr) {
        StreamSink scores(output->stream());
        // Fitted columns without headers leave the axis names empty, and the score output then
        // calls them axis1, axis2 and so on.
        write_scores(options, scores, *w, species_names,
                     axis_names.empty() ? names_or_numbered({}, w->m, "axis") : axis_names, threads);
        output->note_write_error(scores.error());
    }
    // Only an analysis in a scaling has vegan's scores and is drawn as a triplot. `rda` is tested
    // first because it is empty on the road of the fitted scores.
    if (plot != nullptr && rda && rda->vegan) {
        plot->write(biplot_svg(lay_out_triplot(triplot_data(options, design_numeric_names, *rda->vegan, species_names,
                                                            site_names_of(species, second), axis_names, plot_data.title))));
    } else if (plot != nullptr) {
        // The sites were stored earlier; the species come from the finished score matrix. at() is
        // given the species and the axis counted from 1, so the loop starts at 1 and includes
        // w->p.
        for (std::int32_t i = 1; i <= w->p; ++i) {
            plot_data.species_x.push_back(w->corr[at(i, options.axis_x, w->ld_species)]);
            plot_data.species_y.push_back(w->corr[at(i, options.axis_y, w->ld_species)]);
        }
        plot->write(biplot_svg(lay_out_biplot(plot_data)));
    }
    if (!options.analysis.partition_plot.empty()) {
        OutputFile* venn = outputs.open(options.analysis.partition_plot, options.force, refused);
        if (venn == nullptr)
            return report(*refused);
        venn->write(partition_plot_svg(rda->summary));
    }
    // Every output is stored before any is moved into place; one that
    // cannot be placed takes back those placed before it.
    if (auto failed = outputs.commit())
        return report(*failed);
    return exit_code(ExitStatus::success);
}

// Memory that runs out while the tables are read or the outputs made is
// reported as the pipeline reports its own: one line, status 1.
int run_reporting_memory(const Options& options)
{
    try {
        // The exception unwinds run() first, which frees the tables and the storage before the
        // message is built.
        return run(options);
    } catch (const std::bad_alloc&) {
        return report(run_failure({}, "not enough memory for the tables of this run"));
    }
}
} // namespace

int run_command_line(int argc, const char* const* argv)
{
    // Set before any number is parsed and before threads are started: a new thread takes over the
    // floating-point environment of the one that creates it, so all compute with the default
    // rounding.
    std::fesetenv(FE_DFL_ENV);
    install_command_line_signals();
    const ParsedOptions parsed = parse_options(argc, argv);
    // A refusal goes before everything else in the result. Its status is kept while the hint is
    // printed, so that the process still ends with the code of the refusal.
    if (parsed.refusal) {
        const int status = report(*parsed.refusal);
        std::fputs("Try 'species-scores --help' for more information.\n", stderr);
        return status;
    }
    // Neither a refusal nor options: the arguments asked only for a text, which goes to standard
    // output and counts as success.
    if (!parsed.options) {
        std::fputs(parsed.standard_output_text.c_str(), stdout);
        return exit_code(ExitStatus::success);
    }
    return run_reporting_memory(*parsed.options);
}

} // namespace species_scores
