// The parts of a summary that an analysis around the RDA adds: the forward
// selection of its terms, and the partition of the variation among groups
// of variables. As JSON members of the summary and as vegan's tables (-v).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace species_scores {

struct SelectionStep {
    std::string term;
    double adjusted_r_squared = 0.0; // of the model once the term is in
    std::int32_t df = 0;
    double f = 0.0, p = 1.0; // the term given the model before it
};

struct SelectionSummary {
    double global_adjusted_r_squared = 0.0; // of the model with every candidate
    std::vector<SelectionStep> steps; // the terms added, in order
    // "scope": the next term would pass the global adjusted R squared;
    // "p": its test gave p > pin; "no gain": no term raises the adjusted R
    // squared; "all added": no candidate is left.
    std::string stop;
    std::optional<SelectionStep> stopped_at; // the term that was not added, when one was tried
    double pin = 0.05;
    std::int64_t permutations = 0;
    std::optional<std::uint64_t> seed; // or the file of the permutations
    std::string file;
};

struct PartitionRow {
    std::string name; // vegan's, "[a+c]"
    std::string label; // what it is, vegan's: "X1", "X1 | X2", "Residuals"; empty for a shared fraction
    std::optional<std::int32_t> df;
    std::optional<double> r_squared, adjusted_r_squared;
    bool testable = false;
    std::optional<double> f, p;
};

struct PartitionSummary {
    std::vector<std::string> groups; // X1 ... as the user named them
    std::int64_t sites = 0;
    double total_ss = 0.0, total_variance = 0.0;
    std::vector<PartitionRow> fractions, individual, controlling;
    std::int64_t permutations = 0; // of the tests of the individual fractions; 0: none
    std::optional<std::uint64_t> seed;
    std::string file;
};

// The members' text, from their name on, indented as the summary's others.
std::string selection_json(const SelectionSummary& selection);
std::string partition_json(const PartitionSummary& partition);

// vegan's tables.
std::string selection_text(const SelectionSummary& selection);
std::string partition_text(const PartitionSummary& partition);

} // namespace species_scores
