/*
 * Turns the command line into settled Options, into a text to print (help or version), or into a
 * Problem. CLI11 first stores plain values straight into Options and the texts that need checking
 * into GivenTexts. The settling step then reads those texts with small readers, one group of
 * options after another, and stops at the first refusal. Order matters, because some checks read
 * Options fields that earlier steps filled, and because it picks which of several faults the user
 * is told. After a refusal the half-filled Options is dropped.
 */
#include "cli/options.h"

#include "cli/selection_run.h"
#include "cli/scan_run.h"
#include "job/seed.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace species_scores {

namespace {

// Returned word for word for --help in place of the help CLI11 would build. The options are
// registered in parse_options without descriptions, so a new option has to be added both there and
// here.
constexpr const char* usage = R"(Usage: species-scores -s SPECIES -f FITTED --source SOURCE -o OUTPUT [OPTIONS]
       species-scores -s SPECIES -e ENV -o OUTPUT [OPTIONS]
       species-scores -g GENOTYPES -e ENV [--loci FILE] [OPTIONS]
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
      --condition NAME[,NAME...]
                         partial these columns of --env out (a partial RDA
                         or db-RDA)
      --covariables FILE a table of the same sites whose every column is a
                         condition
      --factor NAME[,NAME...]
                         read these numeric columns of --env as factors
      --numeric NAME[,NAME...]
                         read these quoted columns of --env as numbers (a
                         column quoted in every cell is a factor otherwise)
      --transform none|hellinger|chord
                         transform the species table first (default none)
      --scale            with --env: scale each species to unit variance
                         after the transform (a correlation RDA)
      --site-scores FILE the RDA's fitted site scores (CSV, or TSV for .tsv)
      --scaling 0|1|2|3  with --env: vegan's scaling of the site scores, vegan's
                         species scores, the biplot scores and the centroids
      --site-scores-kind lc|wa
                         with --scaling: the sites' linear combinations (lc,
                         default) or weighted sums (wa)
      --vegan-species FILE
                         vegan's species scores, CSV (scaling 2 unless --scaling)
      --flip A[,B...]    turn these axes round in every output
      --unconstrained N  the first N unconstrained axes in the summary (0 for
                         none); by default all when sites or species are at
                         most 1000
      --distance METHOD  with --env: a distance-based RDA of the species
                         table's distances: bray, jaccard, euclidean,
                         manhattan, canberra, kulczynski, gower, altgower,
                         morisita, horn, chisq, hellinger or chord
      --binary           the presence/absence form of --distance
      --distances FILE   instead: a square matrix of the sites' distances;
                         --species is then optional
      --sqrt-distances   the square roots of the distances
      --add lingoes|cailliez
                         a constant that makes the distances Euclidean
      --summary FILE     the RDA's eigenvalues, R squared, biplot scores and
                         centroids as JSON (- for standard output)
      --permutations N|FILE
                         with --env: test the model by N random permutations of
                         the sites, or by those of FILE (one a line, 1 ... n)
      --seed S           the permutations' seed (default 1)
      --by model|margin|terms|axis
                         test the whole model (default), each term given the
                         others, each term given those before it, or each axis
                         given those before it
      --axis-cutoff P    with --by axis: no test after the first axis whose p
                         exceeds P
      --blocks NAME      permute sites only within the blocks of this column of
                         --env or --covariables (then left out of the model)
      --plots NAME       permute whole plots of this column (of equal size)
      --plots-permute free|series|none
                         how the plots are permuted (default free)
      --within free|series|grid:ROWS:COLS|none
                         how sites are permuted within blocks or plots
      --mirror           series and grids mirrored too
      --save-permutations FILE
                         write the permutations used, one a line
      --select forward   with --env: choose the terms by forward selection on
                         adjusted R squared (the conditions stay in every model)
      --scope NAME[,NAME...]
                         with --select: the candidates (default every column)
      --pin P            with --select: add a term only when its p <= P (0.05)
      --select-permutations N|FILE
                         with --select: each step's test (default 499, --seed)
      --partition "GROUP;GROUP[;GROUP[;GROUP]]"
                         partition the variation among 2-4 groups, each a file
                         or a list of --env columns (NAME,NAME...)
      --partition-plot FILE.svg
                         the partition's Venn diagram
  -g, --genotypes FILE   instead of --species: a genome scan, the loci of a genotype
                         file (.lfmm, .geno, .raw, .bed, .vcf, .vcf.gz) as the
                         species of the RDA on --env; --output is then optional
      --genotype-format lfmm|geno|raw|bed|vcf
                         the genotype file's format instead of the one its name says
      --impute mean|median|mode
                         fill each missing genotype from its locus (default: refuse)
      --min-maf F        drop loci whose minor allele frequency is below F
      --max-missing F    drop loci with more than this share of missing genotypes
      --loci FILE        a CSV row per kept locus: its place, loadings and scores
      --outliers K       outlier loci by robust distances on the first K axes
      --outliers-sd S    instead: loci with a loading beyond S standard deviations
      --fdr Q            the q value below which a locus is an outlier (default 0.05)
      --manhattan FILE.svg
                         with --outliers: the loci's -log10 p along the genome
      --chunk-loci N     loci read at a time (default 4096; the results are the same)
      --source SOURCE    where the fitted site scores come from (with --env: rda):
                           rda or 1      a standard RDA
                           canoco3 or 2  Canoco 3.1, scaling -1 or -2
                           canoco4 or 3  Canoco 4, no post-transformation
  -o, --output FILE      the species score file to create (- for standard output)
      --format FORMAT    fixed, csv or tsv (default: csv for a name ending in .csv,
                         tsv for .tsv, otherwise fixed)
      --layout N         for fixed: 1 a line per species (default), 2 eight scores a line
      --plot FILE.svg    also draw the biplot: species arrows over the sites
                         (with --env, the variables' arrows and the levels' centroids;
                         with --genotypes, the loci as shaded cells)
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

// The refusals written below and CLI11's own parse errors all pass through here, so they reach the
// caller as the same kind of Problem.
Problem usage_error(std::string text) { return bad_input(std::move(text)); }

std::string lower(std::string text)
{
    // The character is taken as unsigned char because std::tolower has undefined behaviour for
    // negative values, which a byte of a UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ends_with(const std::string& text, std::string_view tail)
{
    // The size test must come first: for a text shorter than the tail the subtraction would wrap
    // round to a huge position, and compare would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each reader of one option's text below fills its value and returns
// nothing, or returns why the text is refused and leaves the value be.

std::optional<Problem> source_of(const std::string& text, Source& source)
{
    // Only the lowered copy is compared, while the message quotes the text as it was typed. A name
    // and its number are equal, so "Canoco4" and "3" both give Source::canoco4.
    const std::string value = lower(text);
    if (value == "rda" || value == "1")
        source = Source::rda;
    else if (value == "canoco3" || value == "2")
        source = Source::canoco3;
    else if (value == "canoco4" || value == "3")
        source = Source::canoco4;
    else
        return usage_error("--source: expected rda, canoco3 or canoco4 (or 1, 2, 3), found \"" + text + "\"");
    return std::nullopt;
}

std::optional<Problem> format_of(const std::string& text, Format& format)
{
    // Reached only when --format was given. Without it settle_options takes the format from the
    // name of the output.
    const std::string value = lower(text);
    if (value == "fixed")
        format = Format::fixed;
    else if (value == "csv")
        format = Format::csv;
    else if (value == "tsv")
        format = Format::tsv;
    else
        return usage_error("--format: expected fixed, csv or tsv, found \"" + text + "\"");
    return std::nullopt;
}

std::optional<Problem> layout_of(const std::string& text, Layout& layout)
{
    // Compared as text and not as a number, so another spelling of the same number, such as "01",
    // is refused.
    if (text == "1")
        layout = Layout::line_per_species;
    else if (text == "2")
        layout = Layout::eight_per_line;
    else
        return usage_error("--layout: expected 1 or 2, found \"" + text + "\"");
    return std::nullopt;
}

std::optional<Problem> transform_of(const std::string& text, Transform& transform)
{
    const std::string value = lower(text);
    if (value == "none")
        transform = Transform::none;
    else if (value == "hellinger")
        transform = Transform::hellinger;
    else if (value == "chord")
        transform = Transform::chord;
    else
        return usage_error("--transform: expected none, hellinger or chord, found \"" + text + "\"");
    return std::nullopt;
}

// A column number of --axes: 1 or more, digits only.
std::optional<Problem> axis_of(std::string_view text, const std::string& whole, std::int32_t& axis)
{
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not part of a number, so the end pointer
    // must be checked too: "2x" parses as 2 but leaves "x" and is refused. It reads a minus sign,
    // which the test for less than 1 catches, and reports a number too large for 32 bits through
    // ec.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 1)
        return usage_error("--axes: expected two column numbers as A,B, found \"" + whole + "\"");
    axis = value;
    return std::nullopt;
}

std::optional<Problem> axes_of(const std::string& text, Options& options)
{
    // Splits at the first comma only. For "1,2,3" the second part is "2,3", which axis_of refuses
    // because the parse stops at the comma.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return usage_error("--axes: expected two column numbers as A,B, found \"" + text + "\"");
    const std::string_view all = text;
    // The first axis is stored before the second is read, so a refusal may leave options with only
    // one of them set. That does no harm, since parse_options returns no Options after a refusal.
    if (auto refusal = axis_of(all.substr(0, comma), text, options.axis_x))
        return refusal;
    if (auto refusal = axis_of(all.substr(comma + 1), text, options.axis_y))
        return refusal;
    // Compared as numbers after parsing, so "2,02" is refused as well as "2,2".
    if (options.axis_x == options.axis_y)
        return usage_error("--axes: the two axes must differ, found \"" + text + "\"");
    return std::nullopt;
}

// One table override, VALUE or TABLE=VALUE with VALUE one of `choices`,
// into the settings it names.
template <class Value>
std::optional<Problem> override_of(const std::string& option, const std::string& text,
                                   std::initializer_list<std::pair<const char*, Value>> choices,
                                   std::optional<Value> TableSettings::*field, Options& options)
{
    // Splits "env=Comma" into the table "env" and the value "comma". Only the value is lowered;
    // the table name must be typed in small letters. Without an equals sign the table is empty and
    // the whole text is the value.
    const std::size_t equals = text.find('=');
    const std::string table = equals == std::string::npos ? "" : text.substr(0, equals);
    const std::string value = lower(equals == std::string::npos ? text : text.substr(equals + 1));
    if (!table.empty() && table != "species" && table != "fitted" && table != "env" && table != "covariables")
        return usage_error(option + ": expected species=, fitted=, env= or covariables= before the value, found \"" +
                           text + "\"");
    // The comparison is between a std::string and a C string, so it goes by content. The choices
    // hold the only accepted spellings, and the caller supplies them together with the field they
    // belong to.
    const auto chosen = std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return value == c.first; });
    if (chosen == choices.end())
        return usage_error(option + ": unexpected value \"" + text + "\"; see --help");
    // An empty table name passes all four tests, so a bare value goes to the species, fitted,
    // covariables and env tables alike. The field is a pointer to member, which lets one function
    // serve separator, decimal, header and site_names.
    if (table.empty() || table == "species")
        options.species_table.*field = chosen->second;
    if (table.empty() || table == "fitted")
        options.fitted_table.*field = chosen->second;
    if (table.empty() || table == "covariables")
        options.covariables_table.*field = chosen->second;
    if (table.empty() || table == "env")
        options.env_table.*field = chosen->second;
    return std::nullopt;
}

// The names of --factor, given once or more, each NAME[,NAME...].
std::optional<Problem> names_of(const std::vector<std::string>& given, std::vector<std::string>& names,
                                const std::string& option = "--factor")
{
    // Repeated options add up: "--factor a,b --factor c" gives a, b and c in that order. Names
    // keep their case and blanks, and a name given twice is kept twice.
    for (const std::string& text : given) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = text.find(',', from);
            const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // Catches an empty text, a doubled comma and a comma at either end. For "a," the
            // search goes on from index 2, the end of the text, where substr returns an empty name
            // instead of throwing.
            if (name.empty())
                return usage_error(option + ": expected column names as NAME[,NAME...], found \"" + text + "\"");
            names.push_back(name);
            if (comma == std::string::npos)
                break;
            // Goes on just after the comma. For "pH,soil" the first name is characters 0 to 1, and
            // the second starts at index 3.
            from = comma + 1;
        }
    }
    return std::nullopt;
}

// The texts of the options that CLI11 hands over as given, for the checks
// below to read into Options.
struct GivenTexts {
    // An empty string means that the option was not given, and the checks below rely on this.
    // Values needing no translation, such as file names, are bound straight to Options instead.
    std::string source, format, layout, axes, transform, scaling, site_scores_kind, flip;
    std::string axis_cutoff, within, plots_permute, distance, add, unconstrained;
    // A vector gathers the values of an option that may be given more than once, in the order of
    // the command line, which the table overrides depend on.
    std::vector<std::string> conditions, numerics;
    bool mirror = false;
    std::vector<std::string> factors;
    std::vector<std::string> separators, decimals, headers, site_names;
    std::string permutations, seed, by;
    // The texts for selection, partition and the genome scan keep their own structs, which are
    // passed whole to settle_analysis_options and settle_scan_options.
    AnalysisTexts analysis;
    ScanTexts scan;
};

// --scaling, --site-scores-kind, --vegan-species and --flip.
std::optional<Problem> scaling_options(const GivenTexts& given, Options& options)
{
    // Pairs whether an option was given with its name, so that one loop makes the same check for
    // each. The first one in this list that was given is the one named in the message.
    const std::pair<bool, const char*> env_only[] = {{!given.scaling.empty(), "--scaling"},
                                                     {!options.vegan_species.empty(), "--vegan-species"},
                                                     {!given.flip.empty(), "--flip"}};
    for (const auto& [set, option] : env_only)
        if (set && options.env.empty())
            return usage_error(std::string(option) + ": only with --env");
    if (!given.scaling.empty()) {
        // Exactly one character from '0' to '3' is accepted, so subtracting '0' gives the number
        // itself: "2" becomes 2, while "02" and "4" are refused.
        if (given.scaling.size() != 1 || given.scaling[0] < '0' || given.scaling[0] > '3')
            return usage_error("--scaling: expected 0, 1, 2 or 3, found \"" + given.scaling + "\"");
        options.scaling = given.scaling[0] - '0';
    }
    if (!given.site_scores_kind.empty()) {
        if (given.site_scores_kind != "lc" && given.site_scores_kind != "wa")
            return usage_error("--site-scores-kind: expected lc or wa, found \"" + given.site_scores_kind + "\"");
        if (options.site_scores.empty())
            return usage_error("--site-scores-kind: only with --site-scores");
        // Tests the value stored just above, so the --scaling text has to be read before
        // --site-scores-kind.
        if (!options.scaling)
            return usage_error("--site-scores-kind: only with --scaling; without it the site scores are the fitted "
                               "site scores");
        options.weighted_sums = given.site_scores_kind == "wa";
    }
    if (!given.unconstrained.empty()) {
        if (options.env.empty())
            return usage_error("--unconstrained: only with --env");
        // seed_from_text serves here as a reader of whole numbers. The upper limit is tested
        // before the cast, since a larger count might not fit in 32 bits.
        const auto count = seed_from_text(given.unconstrained);
        if (!count || *count > 1000000)
            return usage_error("--unconstrained: expected a number of axes, 0 for none, found \"" +
                               given.unconstrained + "\"");
        options.unconstrained = static_cast<std::int32_t>(*count);
    }
    if (options.vegan_species == "-")
        return usage_error("--vegan-species: a file name, not standard output");
    // Reads the list item by item, cutting each one off the front of the view. "1,3" gives the
    // axes 1 and 3, while "1," ends in an empty item and is refused.
    if (!given.flip.empty()) {
        std::string_view rest = given.flip;
        while (true) {
            const std::size_t comma = rest.find(',');
            // When there is no further comma, substr gets npos as its length and returns all that
            // is left, which makes it the last item.
            const std::string_view item = rest.substr(0, comma);
            std::int32_t axis = 0;
            const auto result = std::from_chars(item.data(), item.data() + item.size(), axis);
            // The whole item must be a number of at least 1 that is not in options.flip yet. The
            // search through the axes collected so far is what refuses "2,2".
            if (item.empty() || result.ec != std::errc{} || result.ptr != item.data() + item.size() || axis < 1 ||
                std::find(options.flip.begin(), options.flip.end(), axis) != options.flip.end())
                return usage_error("--flip: expected different axis numbers as A[,B...], found \"" + given.flip +
                                   "\"");
            options.flip.push_back(axis);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return std::nullopt;
}

// --blocks, --plots, --plots-permute, --within and --mirror: how the
// permutations of a test respect the design.
std::optional<Problem> design_options(const GivenTexts& given, Options& options)
{
    // Naming a plots column without saying how plots are permuted means free. This is settled
    // before --mirror is looked at, because that check reads plots_type.
    if (!options.plots.empty() && given.plots_permute.empty())
        options.restrictions.plots_type = PlotsType::free;
    if (!given.plots_permute.empty()) {
        if (options.plots.empty())
            return usage_error("--plots-permute: only with --plots");
        // The lowered copy is matched, and the message below shows the text as typed.
        const std::string value = lower(given.plots_permute);
        if (value == "free")
            options.restrictions.plots_type = PlotsType::free;
        else if (value == "series")
            options.restrictions.plots_type = PlotsType::series;
        else if (value == "none")
            options.restrictions.plots_type = PlotsType::none;
        else
            return usage_error("--plots-permute: expected free, series or none, found \"" + given.plots_permute + "\"");
    }
    if (!given.within.empty()) {
        const std::string value = lower(given.within);
        if (value == "free") {
            options.restrictions.within = WithinType::free;
        } else if (value == "series") {
            options.restrictions.within = WithinType::series;
        } else if (value == "none") {
            options.restrictions.within = WithinType::none;
        } else if (value.rfind("grid:", 0) == 0) {
            // The value is known to start with "grid:", so dropping five characters leaves the
            // shape: "grid:3:4" becomes "3:4", with 3 rows and 4 columns. The view points into
            // `value`, which lives until the end of this block.
            const std::string_view shape = std::string_view(value).substr(5);
            const std::size_t colon = shape.find(':');
            std::int32_t rows = 0, cols = 0;
            // Accepts a text only if all of it is a whole number of at least 1. That also refuses
            // a third part: in "grid:3:4:5" the columns text is "4:5", and the parse stops at its
            // colon.
            const auto whole = [](std::string_view t, std::int32_t& out) {
                const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
                return !t.empty() && r.ec == std::errc{} && r.ptr == t.data() + t.size() && out >= 1;
            };
            if (colon == std::string_view::npos || !whole(shape.substr(0, colon), rows) ||
                !whole(shape.substr(colon + 1), cols))
                return usage_error("--within: expected grid:ROWS:COLS, found \"" + given.within + "\"");
            // The sizes go into options only after both have been read, so rows and cols are set
            // together with the grid type.
            options.restrictions.within = WithinType::grid;
            options.restrictions.rows = rows;
            options.restrictions.cols = cols;
        } else {
            return usage_error("--within: expected free, series, grid:ROWS:COLS or none, found \"" + given.within +
                               "\"");
        }
    }
    if (given.mirror) {
        // Mirroring needs an ordered arrangement at one level at least, a series or grid within
        // plots or a series of plots. Both types must have been settled above before this test.
        if (options.restrictions.within != WithinType::series && options.restrictions.within != WithinType::grid &&
            options.restrictions.plots_type != PlotsType::series)
            return usage_error("--mirror: only with --within series or grid, or --plots-permute series");
        // One flag is split over two levels. With "--within free --plots-permute series --mirror"
        // the sites are not mirrored and the plots are.
        options.restrictions.mirror = options.restrictions.within == WithinType::series ||
                                      options.restrictions.within == WithinType::grid;
        options.restrictions.plots_mirror = options.restrictions.plots_type == PlotsType::series;
    }
    return std::nullopt;
}

// --distance, --binary, --distances, --sqrt-distances and --add: a
// distance-based RDA.
std::optional<Problem> distance_options(const GivenTexts& given, Options& options)
{
    // True whether the distances are to be computed from the species table or read from a file.
    // The checks that hold for both forms use it, while --binary is tied to the computed form
    // alone.
    const bool distance = !given.distance.empty() || !options.distances.empty();
    if (distance && options.env.empty())
        return usage_error(std::string(given.distance.empty() ? "--distances" : "--distance") + ": only with --env");
    // Both ways would supply the same matrix, so giving the two together is refused rather than
    // letting one win silently.
    if (!given.distance.empty() && !options.distances.empty())
        return usage_error("--distance and --distances: the distances are computed or read, not both");
    if (!given.distance.empty()) {
        // The names are matched in small letters, so "Bray" is accepted. An unknown name gives an
        // empty result, which is turned into the list of valid names.
        const auto method = distance_method_named(lower(given.distance));
        if (!method)
            return usage_error("--distance: expected bray, jaccard, euclidean, manhattan, canberra, kulczynski, gower, "
                               "altgower, morisita, horn, chisq, hellinger or chord, found \"" +
                               given.distance + "\"");
        options.distance = *method;
    }
    if (options.binary && given.distance.empty())
        return usage_error("--binary: only with --distance");
    if (options.sqrt_distances && !distance)
        return usage_error("--sqrt-distances: only with --distance or --distances");
    if (!given.add.empty()) {
        if (!distance)
            return usage_error("--add: only with --distance or --distances");
        const std::string value = lower(given.add);
        if (value == "lingoes")
            options.add = AdditiveConstant::lingoes;
        else if (value == "cailliez")
            options.add = AdditiveConstant::cailliez;
        else
            return usage_error("--add: expected lingoes or cailliez, found \"" + given.add + "\"");
    }
    // settle_options lets the species table be absent when distances are given. An output file
    // asked for in that case would have nothing to hold. A genome scan is left out of this check,
    // as its loci take the place of the species.
    if (options.species.empty() && !options.output.empty() && given.scan.genotypes.empty())
        return usage_error("--output: the species scores need the species table; without --species there are none");
    // Reads options.scaling, which scaling_options fills, so that function must have run before
    // this one. If both options were given, the message names --scaling.
    if (distance && (options.scaling || !options.vegan_species.empty()))
        return usage_error(std::string(options.scaling ? "--scaling" : "--vegan-species") +
                           ": not with a distance-based RDA, whose species have no axes of their own");
    return std::nullopt;
}

// --permutations N or FILE, --seed, --by and --save-permutations.
std::optional<Problem> permutation_options(const GivenTexts& given, Options& options)
{
    // Without --permutations no test is run, so the options that only shape the test are refused
    // instead of being ignored, and the function ends there.
    const std::string& permutations = given.permutations;
    if (permutations.empty()) {
        // --seed is let through when --select was given, because the selection steps make random
        // permutations of their own. In that case options.seed is not set here; settle_options
        // passes the seed's text on to settle_analysis_options.
        for (const auto& [set, option] :
             {std::pair{!given.seed.empty() && given.analysis.select.empty(), "--seed"}, std::pair{!given.by.empty(), "--by"},
              std::pair{!options.save_permutations.empty(), "--save-permutations"},
              std::pair{!given.axis_cutoff.empty(), "--axis-cutoff"}, std::pair{!options.blocks.empty(), "--blocks"},
              std::pair{!options.plots.empty(), "--plots"}, std::pair{!given.plots_permute.empty(), "--plots-permute"},
              std::pair{!given.within.empty(), "--within"}, std::pair{given.mirror, "--mirror"}})
            if (set)
                return usage_error(std::string(option) + ": only with --permutations");
        return std::nullopt;
    }
    if (options.env.empty())
        return usage_error("--permutations: only with --env");
    // A count is written as a seed is; any other text names a file.
    if (const auto count = seed_from_text(permutations)) {
        // Zero permutations are refused, and the limits are tested before the cast to a signed
        // type. A text of digits alone is thus never tried as a file name, even when the number is
        // out of range.
        if (*count < 1 || *count > 10000000)
            return usage_error("--permutations: expected 1 to 10000000 permutations or a file, found \"" +
                               permutations + "\"");
        options.permutations = static_cast<std::int64_t>(*count);
    } else {
        options.permutations_file = permutations;
    }
    // Read after --permutations because the check below needs to know whether the permutations
    // come from a file. In that case nothing is drawn at random, and a seed would have no effect.
    if (!given.seed.empty()) {
        const auto value = seed_from_text(given.seed);
        if (!value)
            return usage_error("--seed: expected a whole number from 0 to 18446744073709551615, found \"" +
                               given.seed + "\"");
        if (!options.permutations_file.empty())
            return usage_error("--seed: the permutations come from " + options.permutations_file);
        options.seed = *value;
    }
    if (!given.by.empty()) {
        const std::string value = lower(given.by);
        const std::pair<const char*, TestBy> ways[] = {
            {"model", TestBy::model}, {"margin", TestBy::margin}, {"terms", TestBy::terms}, {"axis", TestBy::axis}};
        // Looks the lowered text up in the small table above. A new kind of test needs a row there
        // and its name in the message below.
        const auto way = std::find_if(std::begin(ways), std::end(ways), [&](const auto& w) { return value == w.first; });
        if (way == std::end(ways))
            return usage_error("--by: expected model, margin, terms or axis, found \"" + given.by + "\"");
        options.by = way->second;
    }
    if (!given.axis_cutoff.empty()) {
        // Depends on options.by, so --by must be read first. The other tests do not go through the
        // axes one after another, and a cutoff would have nothing to stop.
        if (options.by != TestBy::axis)
            return usage_error("--axis-cutoff: only with --by axis");
        char* end = nullptr;
        const double cutoff = std::strtod(given.axis_cutoff.c_str(), &end);
        // The end pointer must be at the end of the text, so "0.05x" is refused. The range is
        // written as a negated condition on purpose: every comparison with NaN is false, so "nan"
        // is refused too, which a test for out of range would let through.
        if (end != given.axis_cutoff.c_str() + given.axis_cutoff.size() || !(cutoff > 0.0 && cutoff <= 1.0))
            return usage_error("--axis-cutoff: expected a p value above 0 and at most 1, found \"" +
                               given.axis_cutoff + "\"");
        options.axis_cutoff = cutoff;
    }
    // The design is read only on this path. Without --permutations its options have already been
    // refused above.
    if (auto refusal = design_options(given, options))
        return refusal;
    // The result of the test is shown in the summary or in the verbose report. With neither, a
    // long computation would leave no trace, so it is refused before it starts.
    if (options.summary.empty() && !options.verbose)
        return usage_error("--permutations: the test needs --summary or -v to show its result");
    return std::nullopt;
}

// What CLI11 leaves to us, once it has parsed the line: the options'
// values and how they go together, in the order that decides which fault
// of several the user is told.
std::optional<Problem> settle_options(const GivenTexts& given, Options& options)
{
    // Runs before all the checks, so that they judge options as this call leaves it.
    take_partition_tables(given.analysis, options);
    // A db-RDA of given distances needs no species table, and then writes
    // no species scores.
    const bool scan = !given.scan.genotypes.empty();
    // The rows of the analysis must come from somewhere: a species table, a matrix of distances or
    // a genotype file. Any one of them is enough here; how they combine is checked later.
    if (options.species.empty() && options.distances.empty() && !scan)
        return usage_error("--species is required");
    // The output may be left out for a genome scan, or when distances are given without a species
    // table. With both --distances and --species the species scores can be computed, so --output
    // is required again.
    if (options.output.empty() && !(options.species.empty() && !options.distances.empty()) && !scan)
        return usage_error("--output is required");
    if (options.fitted.empty() && options.env.empty())
        return usage_error("one of --fitted and --env is required");
    // Only fitted scores computed elsewhere need their source named. With --env the source may be
    // left out, or given as rda, which the check further down allows.
    if (!options.fitted.empty() && given.source.empty())
        return usage_error("--source is required");
    if (!given.source.empty())
        if (auto refusal = source_of(given.source, options.source))
            return refusal;
    if (!options.env.empty() && options.source != Source::rda)
        return usage_error("--source: an RDA of --env is a standard RDA; the other sources describe fitted site "
                           "scores computed elsewhere");
    if (!given.transform.empty())
        if (auto refusal = transform_of(given.transform, options.transform))
            return refusal;
    if (auto refusal = names_of(given.factors, options.factors))
        return refusal;
    // Holds pointers to the strings, so the loop looks at the options themselves without copying
    // the paths.
    for (const auto& [file, option] :
         {std::pair{&options.site_scores, "--site-scores"}, std::pair{&options.summary, "--summary"}})
        if (!file->empty() && options.env.empty())
            return usage_error(std::string(option) + ": only with --env");
    if (!options.factors.empty() && options.env.empty())
        return usage_error("--factor: only with --env");
    if (options.scale && options.env.empty())
        return usage_error("--scale: only with --env");
    // Tested before the names are read, so a user without --env is told of that rather than of a
    // badly written list.
    if (!given.conditions.empty() && options.env.empty())
        return usage_error("--condition: only with --env");
    if (!options.covariables.empty() && options.env.empty())
        return usage_error("--covariables: only with --env");
    if (auto refusal = names_of(given.conditions, options.conditions, "--condition"))
        return refusal;
    if (!given.numerics.empty() && options.env.empty())
        return usage_error("--numeric: only with --env");
    if (auto refusal = names_of(given.numerics, options.numerics, "--numeric"))
        return refusal;
    // These groups must stay in this order: distance_options looks at the scaling that
    // scaling_options stores. A refusal in an earlier group also hides those of the later ones.
    if (auto refusal = scaling_options(given, options))
        return refusal;
    if (auto refusal = permutation_options(given, options))
        return refusal;
    if (auto refusal = distance_options(given, options))
        return refusal;
    if (auto refusal = settle_analysis_options(given.analysis, given.seed, options))
        return refusal;
    // The explanatory table's first line names its variables.
    if (!options.env_table.header)
        options.env_table.header = true;
    if (!options.covariables_table.header)
        options.covariables_table.header = true;
    // Overrides are applied in the order given, and the last one wins for each table. "--separator
    // comma --separator env=tab" reads env with tabs and the others with commas; the other way
    // round, the bare value would overwrite env as well.
    for (const std::string& text : given.separators)
        if (auto refusal = override_of<Separator>("--separator", text,
                                                  {{"tab", Separator::tab},
                                                   {"semicolon", Separator::semicolon},
                                                   {"comma", Separator::comma},
                                                   {"blank", Separator::blanks}},
                                                  &TableSettings::separator, options))
            return refusal;
    for (const std::string& text : given.decimals)
        if (auto refusal = override_of<DecimalMark>("--decimal", text,
                                                    {{"point", DecimalMark::point}, {"comma", DecimalMark::comma}},
                                                    &TableSettings::decimal, options))
            return refusal;
    // The value type is written out because the field is an optional bool, and "yes" and "no" map
    // to true and false.
    for (const std::string& text : given.headers)
        if (auto refusal =
                override_of<bool>("--header", text, {{"yes", true}, {"no", false}}, &TableSettings::header, options))
            return refusal;
    for (const std::string& text : given.site_names)
        if (auto refusal = override_of<bool>("--site-names", text, {{"yes", true}, {"no", false}},
                                             &TableSettings::site_names, options))
            return refusal;
    // An explicit --format wins over the name, so a name ending in .csv can still hold the fixed
    // format. An empty name, as a scan without --output has, gives fixed.
    if (given.format.empty())
        options.format = format_of_name(options.output);
    else if (auto refusal = format_of(given.format, options.format))
        return refusal;
    if (!given.layout.empty()) {
        if (auto refusal = layout_of(given.layout, options.layout))
            return refusal;
        // Needs the final format, so it comes after both ways of choosing it. "-o scores.csv
        // --layout 2" is refused although no --format was given, because the name already means
        // csv.
        if (options.format != Format::fixed)
            return usage_error("--layout: only the fixed format has layouts");
    }
    // The plot draws p values, which come only from the robust distances of --outliers. The three
    // tests go from the widest need to the narrowest, so the user first learns that a scan is
    // needed at all.
    if (!options.scan.manhattan.empty()) {
        if (given.scan.genotypes.empty())
            return usage_error("--manhattan: only with --genotypes");
        if (given.scan.outliers.empty())
            return usage_error("--manhattan: only with --outliers K, whose loci have the p values it plots");
        if (!given.scan.outliers_sd.empty())
            return usage_error("--manhattan: not with --outliers-sd, whose loci have no p values");
    }
    // Without --axes the defaults in Options stand. The text is read only when there is a plot to
    // use it.
    if (!given.axes.empty()) {
        if (options.plot.empty())
            return usage_error("--axes: only with --plot");
        if (auto refusal = axes_of(given.axes, options))
            return refusal;
    }
    // Each comparison counts as 0 or 1. With "-s - -e -" the sum is 2 and the line is refused,
    // because standard input can be read through only once.
    const int from_input = (options.species == "-") + (options.fitted == "-") + (options.env == "-");
    if (from_input > 1)
        return usage_error("standard input can hold only one of the tables");
    // Two results written to the same stream would run into each other, so at most one of these
    // may go to standard output.
    const int to_output = (options.output == "-") + (options.plot == "-") + (options.summary == "-");
    if (to_output > 1)
        return usage_error("standard output can hold only one of the score file, the plot and the summary");
    if (options.save_permutations == "-")
        return usage_error("--save-permutations: a file name, not standard output");
    if (options.site_scores == "-")
        return usage_error("--site-scores: a file name, not standard output");
    // Comes last, so a fault in the scan's options is told only when all the checks above have
    // passed.
    return settle_scan_options(given.scan, options);
}

} // namespace

Format format_of_name(const std::string& output)
{
    // The name is lowered first, so "SCORES.CSV" counts as csv. Any other ending, and "-" for
    // standard output, gives the fixed format.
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
    // CLI11 keeps references to the variables bound below and writes to them during parse. Both
    // objects must therefore outlive that call and must not be moved from before it.
    Options options;
    GivenTexts given;
    app.add_option("-s,--species", options.species);
    auto* fitted = app.add_option("-f,--fitted", options.fitted);
    auto* env = app.add_option("-e,--env", options.env);
    // CLI11 itself refuses a command line that has both options. settle_options checks only that
    // at least one of them is there.
    fitted->excludes(env);
    app.add_option("--source", given.source);
    app.add_option("--transform", given.transform);
    app.add_option("--factor", given.factors);
    app.add_flag("--scale", options.scale);
    app.add_option("--numeric", given.numerics);
    app.add_option("--condition", given.conditions);
    app.add_option("--covariables", options.covariables);
    app.add_option("--axis-cutoff", given.axis_cutoff);
    app.add_option("--blocks", options.blocks);
    app.add_option("--plots", options.plots);
    app.add_option("--plots-permute", given.plots_permute);
    app.add_option("--within", given.within);
    app.add_flag("--mirror", given.mirror);
    app.add_option("--site-scores", options.site_scores);
    app.add_option("--summary", options.summary);
    app.add_option("--scaling", given.scaling);
    app.add_option("--site-scores-kind", given.site_scores_kind);
    app.add_option("--vegan-species", options.vegan_species);
    app.add_option("--flip", given.flip);
    app.add_option("--unconstrained", given.unconstrained);
    app.add_option("--permutations", given.permutations);
    app.add_option("--seed", given.seed);
    app.add_option("--by", given.by);
    app.add_option("--save-permutations", options.save_permutations);
    app.add_option("-o,--output", options.output);
    app.add_option("--distance", given.distance);
    app.add_flag("--binary", options.binary);
    app.add_option("--distances", options.distances);
    app.add_flag("--sqrt-distances", options.sqrt_distances);
    app.add_option("--add", given.add);
    app.add_option("--select", given.analysis.select);
    app.add_option("--scope", given.analysis.scope);
    app.add_option("--pin", given.analysis.pin);
    app.add_option("--select-permutations", given.analysis.select_permutations);
    app.add_option("--partition", given.analysis.partition);
    app.add_option("--partition-plot", options.analysis.partition_plot);
    app.add_option("--format", given.format);
    app.add_option("--layout", given.layout);
    app.add_option("--plot", options.plot);
    app.add_option("--axes", given.axes);
    app.add_option("--manhattan", options.scan.manhattan);
    // The range is checked by CLI11 during the parse, so a bad thread count comes back as a
    // ParseError and is told before any fault that settle_options would find.
    app.add_option("-j,--threads", options.threads)->check(CLI::Range(1, 4096));
    app.add_option("--separator", given.separators);
    app.add_option("--decimal", given.decimals);
    app.add_option("--header", given.headers);
    app.add_option("--site-names", given.site_names);
    // The remaining options of the genome scan are registered here and write into given.scan. Only
    // --manhattan goes straight into options.scan.
    add_scan_options(app, given.scan);
    app.add_flag("--force", options.force);
    app.add_flag("-v,--verbose", options.verbose);
    // The two strings are joined at compile time, so SPECIES_SCORES_VERSION must be a macro that
    // expands to a string literal.
    app.set_version_flag("-V,--version", "species-scores " SPECIES_SCORES_VERSION);
    // CLI11 tells its own findings, help and version among them, only by
    // throwing; they are caught here, and nowhere else.
    try {
        // Help and version requests derive from ParseError in CLI11, so their handlers must stand
        // before the general one. Otherwise "--help" would be reported as a bad option.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The result holds one of three things: the options, a text to print or a problem. Here
        // only the text is filled, and settle_options is not run, so "--help" works without the
        // required options.
        return {std::nullopt, usage, {}};
    } catch (const CLI::CallForVersion& version) {
        // The exception carries the version text set above, without a line end, so one is added.
        return {std::nullopt, std::string(version.what()) + "\n", {}};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, {}, usage_error(e.what())};
    }
    // Reached only when CLI11 accepted the line. The refusal is moved into the result, and options
    // and given are discarded with the function's end.
    if (auto refusal = settle_options(given, options))
        return {std::nullopt, {}, std::move(refusal)};
    // Moving is allowed now, since the parse is over and nothing writes through the references
    // that app still holds.
    return {std::move(options), {}, {}};
}

} // namespace species_scores
