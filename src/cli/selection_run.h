// The command line's part in the analyses around the RDA: their options
// settled, the design of a partition's groups read, the pipeline's job
// asked, and the partition's Venn diagram.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "job/rda_job.h"
#include "system/problem.h"
#include "table/labelled_table.h"

namespace species_scores {

// A partition whose groups are all tables needs no --env: the first is
// read as the explanatory table. Before the options are checked.
void take_partition_tables(const AnalysisTexts& given, Options& options);

// The analysis options into `options.analysis`, checked against the
// others; `seed` is --seed as given, which the steps of a selection use
// without --permutations too.
std::optional<Problem> settle_analysis_options(const AnalysisTexts& given, const std::string& seed, Options& options);

// The RDA the options ask for: run_rda() of the request, or the selection
// of its terms, or the partition among the groups (with --permutations
// the fractions' tests), whose RDA is that of every group together.
std::variant<RdaOutcome, Problem> run_analysis(const Options& options, const LabelledTable& species,
                                               const LabelledTable& env, int threads, RdaRequest request,
                                               std::vector<std::string>& notes);

// The Venn diagram of the partition in the summary.
std::string partition_plot_svg(const RdaSummary& summary);

} // namespace species_scores
