// The options of the command line, GNU style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/analysis_options.h"
#include "cli/scan_options.h"
#include "table/labelled_table.h"
#include "system/problem.h"
#include "job/settings.h"
#include "report/layout.h"

namespace species_scores {

enum class Format { fixed, csv, tsv };

struct Options {
    std::string species;
    std::string fitted; // exactly one of the fitted site scores
    std::string env; // and the explanatory variables
    std::string output;
    Source source = Source::rda;
    Format format = Format::fixed;
    Layout layout = Layout::line_per_species;
    std::string plot;                    // the biplot's SVG file, empty for none
    std::int32_t axis_x = 1, axis_y = 2; // the fitted columns it draws
    int threads = 0; // 0: as many as the process has CPUs
    Transform transform = Transform::none;
    bool scale = false; // each species scaled to unit variance before the RDA
    std::vector<std::string> factors; // numeric explanatory columns read as factors
    std::vector<std::string> numerics; // quoted explanatory columns read as numbers
    std::string site_scores; // the RDA's fitted site scores, empty for none
    // vegan's scaling of the scores written beside the program's own, none
    // for the outputs as they were before scalings; the sites' scores as
    // their weighted sums (wa) instead of linear combinations (lc).
    std::optional<std::int32_t> scaling;
    bool weighted_sums = false;
    std::string vegan_species; // vegan's species scores, empty for none
    std::vector<std::int32_t> flip; // axes turned round, from 1
    std::optional<std::int32_t> unconstrained; // the unconstrained axes asked for; none: the default rule
    // A distance-based RDA: of the species table's distances, or of a
    // table of them.
    std::optional<DistanceMethod> distance;
    bool binary = false;
    std::string distances;
    bool sqrt_distances = false;
    AdditiveConstant add = AdditiveConstant::none;
    std::string summary; // its JSON summary, empty for none
    // The permutation test: a count, or a file of permutations; none when
    // both are unset.
    std::int64_t permutations = 0;
    std::string permutations_file;
    std::uint64_t seed = 1;
    TestBy by = TestBy::model;
    double axis_cutoff = 1.0; // --by axis: no p after the first axis beyond it
    // A partial RDA: columns of --env to partial out, and a table whose
    // every column is a condition.
    std::vector<std::string> conditions;
    std::string covariables;
    // The permutations' design: columns of blocks and plots (of --env or
    // --covariables), and how sites move within them.
    std::string blocks, plots;
    PermutationRestrictions restrictions;
    std::string save_permutations;
    AnalysisOptions analysis; // forward selection, variation partitioning
    ScanOptions scan; // a genome scan (-g), settled by cli/scan_run.cpp
    bool force = false;
    bool verbose = false;
    // What the user settled about each table instead of the guesses.
    TableSettings species_table{"species", {}, {}, {}, {}};
    TableSettings fitted_table{"fitted", {}, {}, {}, {}};
    TableSettings env_table{"env", {}, {}, {}, {}, true};
    TableSettings covariables_table{"covariables", {}, {}, {}, {}, true};
};

// The options of a run; or, when there is nothing to run, the text that
// --help or --version asks for, or the refusal of a usage error.
struct ParsedOptions {
    std::optional<Options> options;
    std::string standard_output_text;
    std::optional<Problem> refusal;
};

ParsedOptions parse_options(int argc, const char* const* argv);

// The format an output name implies: csv for .csv, tsv for .tsv (in any
// case), fixed otherwise.
Format format_of_name(const std::string& output);

} // namespace species_scores
