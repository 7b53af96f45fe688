// The summary of a redundancy analysis: as a JSON object for programs,
// and as a table for people (-v). Doubles are the shortest text that
// reads back to the same double; a value that is not a number is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rda/permutation_anova.h"
#include "report/analysis_summary.h"

namespace species_scores {

struct RdaAxis {
    std::string name;
    double eigenvalue = 0.0;
    double proportion = 0.0; // of the total variance
    double cumulative = 0.0;
};

struct NamedScores {
    std::string name;
    std::vector<double> scores; // one per axis
};


struct RdaTestSummary {
    std::int64_t permutations = 0;
    std::optional<std::uint64_t> seed; // or the file the permutations came from
    std::string file;
    std::string by; // "model", "margin", "terms" or "axis"
    bool complete = false; // every distinct permutation of the design, once
    std::vector<TestRow> rows;
};

struct RdaSummary {
    std::int64_t sites = 0, species = 0;
    std::vector<std::string> variables; // the design columns used, in order
    // A partial RDA's condition columns used, and the variance they explain.
    std::vector<std::string> conditions;
    std::optional<double> conditional_variance;
    std::vector<std::string> left_out;
    double total_variance = 0.0, constrained_variance = 0.0, r_squared = 0.0;
    std::optional<double> adjusted_r_squared;
    std::vector<RdaAxis> axes;
    // A db-RDA's distance (its method, or the file it came from) and the
    // residual part's axes, MDS1 ... then the imaginary iMDS1 ...
    std::string distance;
    std::vector<RdaAxis> unconstrained_axes; // an RDA's PC1 ..., when computed
    std::optional<double> unconstrained_variance; // total less conditional and constrained
    std::optional<double> additive_constant;
    // The scaling of the biplot scores and centroids, vegan's, with its
    // constant; none: the biplot scores are the correlations of the
    // numeric variables with the site scores, the centroids the levels'
    // mean fitted site scores.
    std::optional<std::int32_t> scaling;
    double scaling_constant = 1.0;
    std::vector<NamedScores> biplot; // per numeric variable
    std::vector<NamedScores> centroids; // per factor level, "factor:level"
    std::optional<RdaTestSummary> test;
    // What an analysis around the RDA adds: the selection that chose its
    // terms, or the partition of the variation among its groups.
    std::optional<SelectionSummary> selection;
    std::optional<PartitionSummary> partition;
};

std::string summary_json(const RdaSummary& summary);
std::string summary_text(const RdaSummary& summary);

// A JSON string literal of UTF-8 text.
std::string json_string(const std::string& text);

} // namespace species_scores
