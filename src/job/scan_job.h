// The RDA of a genome scan: the loci of a genotype file, read a chunk at
// a time, as the species of an RDA on the explanatory design. Every
// quantity the RDA needs comes from sums over each locus's own dosages: its
// mean and sum of squares, and its r values of C = Q1' Y_c (r the design's
// rank), so only C (r x loci) is held, never the loci x individuals table
// as doubles. The locus work is the same operations as run_rda's on the
// same dosages held as a species table, so both give the same bits, for any
// chunk size and thread count; so does a permutation test, from the n x n
// cross-products of the individuals summed as the loci come. A second pass over the file gives each
// locus's species scores, chunk by chunk, for a front end to write as they
// come. The pipeline prints nothing and stops nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "genome/outlier_loci.h"
#include "job/rda_job.h"
#include "rda/design_matrix.h"
#include "rda/rda.h"
#include "report/rda_summary.h"
#include "system/problem.h"

namespace species_scores {

struct ScanRequest {
    GenotypeReader* reader = nullptr; // opened, before its first chunk
    std::string file; // the genotype file as messages name it
    const DesignMatrix* design = nullptr; // of the reader's individuals, in its order
    std::string env_name; // the explanatory table as messages name it
    LocusFilter filter;
    // The outlier loci on the first axes' loadings, when asked for.
    std::optional<OutlierRequest> outliers;
    // The permutation test (count 0: none), from the individuals'
    // cross-products summed over the loci in the first pass: n x n more
    // memory, whatever the number of loci.
    TestRequest test;
    // Asked between chunks; false stops the run.
    std::function<bool()> keep_going;
    int threads = 1;
    std::int64_t work_per_thread = 0; // the filter's, 0 for its own measure (tests lower it)
};

struct ScanOutcome {
    // The RDA of the kept loci: species_axes holds the loadings (kept loci
    // x axes, unit columns: vegan's species scores in scaling 0).
    RdaResult rda;
    RdaSummary summary; // its species are the kept loci
    FilterCounts counts;
    SkippedRecords skipped;
    std::int64_t loci = 0; // kept
    std::optional<OutlierLoci> outliers;
    std::vector<std::int32_t> permutations_used; // when asked for: the test's rows of n, from 1
};

// The fitted RDA of every kept locus, or why there is none. What a user is
// told beside the results (a design column left out) goes to `notes`.
std::variant<ScanOutcome, Problem> run_scan(const ScanRequest& request, std::vector<std::string>& notes);

// A chunk of kept loci and their species scores.
struct LocusScores {
    std::int64_t first = 0; // the first one's place among the kept loci, from 0
    std::vector<LocusInfo> loci;
    std::vector<std::int64_t> file_locus; // each one's place among the loci read, from 0
    std::int32_t axes = 0;
    // Each locus's correlation with each axis's site scores, rescaled as
    // the program's species scores of an RDA are: loci x axes, column by
    // column (scores[l + k * size()]).
    std::vector<double> scores;

    std::int32_t size() const { return static_cast<std::int32_t>(loci.size()); }
};

// The second pass: the same file read again by `reader` (a new one, before
// its first chunk) through the request's filter, each chunk's kept loci
// and their species scores handed to `take` in order; its problem stops
// the pass and is returned. A file that no longer gives the loci the scan
// kept is refused.
std::optional<Problem> scan_locus_scores(const ScanRequest& request, GenotypeReader& reader,
                                         const ScanOutcome& outcome,
                                         const std::function<std::optional<Problem>(const LocusScores&)>& take);

} // namespace species_scores
