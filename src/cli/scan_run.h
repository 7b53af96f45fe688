// The command line's genome scan: the genotype file (-g) and the
// explanatory table (with its conditions and covariables) read and
// checked against each other, the scan run, and its outputs written:
// the per-locus table and the species scores in a second pass over the
// file, the site scores and the summary, all committed together.
#pragma once

#include <optional>

#include "cli/options.h"
#include "cli/scan_options.h"
#include "system/problem.h"

namespace CLI {
class App;
}

namespace species_scores {

// The scan's options, for parse_options to add to the line.
void add_scan_options(CLI::App& app, ScanTexts& texts);

// The scan's option texts into options.scan, and how they go with the
// rest of the line, once everything else is settled.
std::optional<Problem> settle_scan_options(const ScanTexts& texts, Options& options);

// The run, or why it failed.
std::optional<Problem> run_genome_scan(const Options& options);

} // namespace species_scores
