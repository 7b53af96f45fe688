// The RDA's part of a command-line run: the analysis of the explanatory
// table, its summary, its variables in the biplot, and its permutation
// test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/labelled_table.h"
#include "cli/options.h"
#include "system/problem.h"
#include "core/work_storage.h"
#include "rda/design_matrix.h"
#include "rda/rda.h"
#include "report/biplot_geometry.h"
#include "report/rda_summary.h"

namespace species_scores {

// The RDA of a run: its design, and its result with the fitted site
// scores in the storage.
struct RdaRun {
    DesignMatrix design;
    RdaResult rda;
};

// The design of the explanatory table and the RDA of the species table on
// it, its site scores into the storage (room columns at most); a column
// left out is said on standard error.
std::optional<Problem> analyse(const Options& options, WorkStorage& w, const LabelledTable& env, std::int32_t room,
                               int threads, RdaRun& run);

// RDA1 ... RDAk.
std::vector<std::string> rda_axis_names(std::int32_t k);

RdaSummary summary_of(const RdaRun& run, std::int32_t n, std::int32_t p);

// The RDA's variables in the biplot, on its two axes.
void add_variables(const RdaSummary& summary, const Options& options, BiplotData& data);

// The permutation test into the summary; the permutations used, for
// --save-permutations.
std::optional<Problem> test_by_permutation(const Options& options, const WorkStorage& w, const RdaRun& run, int threads,
                                           RdaSummary& summary, std::vector<std::int32_t>& used);

} // namespace species_scores
