// The options of the analyses around the RDA: forward selection of its
// terms, and the partition of the variation among groups of variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace species_scores {

struct AnalysisOptions {
    bool select = false; // --select forward
    std::vector<std::string> scope; // the candidates; empty: every column
    double pin = 0.05;
    std::int64_t select_permutations = 499; // a step
    std::string select_permutations_file; // or the same given ones every step
    // --partition: two to four groups, each a file or a list of columns.
    std::vector<std::string> groups;
    std::string partition_plot; // its Venn diagram, SVG
    bool partition() const { return !groups.empty(); }
    bool any() const { return select || partition(); }
};

// The options' texts as given, for settle_analysis_options().
struct AnalysisTexts {
    std::string select, pin, select_permutations, partition;
    std::vector<std::string> scope;
};

} // namespace species_scores
