// The partition of the variation of the species table among two to four
// groups of explanatory variables (Borcard, Legendre & Drapeau 1992;
// Peres-Neto et al. 2006), as vegan's varpart(): the adjusted R squared of
// every union of groups, each region of their Venn diagram from those, the
// fractions of one group given others, and the permutation test of each
// group given all the others. The RDA of every group together is then
// run as any other.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "job/rda_job.h"
#include "report/analysis_summary.h"

namespace species_scores {

struct PartitionRequest {
    // The species table and the design of every group's terms, no
    // condition among them; the RDA's own test is not asked for.
    RdaRequest rda;
    std::vector<std::vector<std::int32_t>> groups; // each group's terms of the design
    std::vector<std::string> names; // each group's, for the summary
    // The tests of the testable individual fractions: none when count is 0;
    // every fraction by the same permutations.
    TestRequest test;
};

std::variant<RdaOutcome, Problem> run_partition(const PartitionRequest& request, std::vector<std::string>& notes);

} // namespace species_scores
