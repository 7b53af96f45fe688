// The command line's translation of an RDA run: the explanatory table
// into the pipeline's design, the options into its request, and its
// outcome into the biplot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "cli/options.h"
#include "job/rda_job.h"
#include "report/biplot_geometry.h"
#include "table/labelled_table.h"

namespace species_scores {

// Storage for the species table and the RDA of the explanatory table as
// read (before a first column of site names is taken out, which only
// removes a variable): its room is the most axes of that design.
std::variant<std::unique_ptr<WorkStorage>, Problem> rda_storage_for(const Options& options, const LabelledTable& env,
                                                                    std::int32_t n, std::int32_t p);

// The design of the explanatory table and the covariables (an empty
// table when there are none): the conditions first, then the constraints,
// the columns of the blocks and plots left out of both; and the
// permutations' design when blocks, plots or --within ask for one. Codes
// read from another table (--blocks FILE:NAME) are given.
std::optional<Problem> design_of(const Options& options, const LabelledTable& env, const LabelledTable& covariables,
                                 std::int32_t n, DesignMatrix& design,
                                 std::optional<PermutationRestrictions>& restrictions,
                                 const std::vector<std::int32_t>& block_codes = {},
                                 const std::vector<std::int32_t>& plot_codes = {});

// The test the options ask for; the permutations of a file read and checked.
std::optional<Problem> test_request(const Options& options, std::int32_t n, int threads, TestRequest& test);

// The RDA's variables in the biplot, on its two axes.
void add_variables(const RdaSummary& summary, const Options& options, BiplotData& data);

} // namespace species_scores
