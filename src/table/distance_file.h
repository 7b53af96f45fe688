// A file of the sites' distances: a square labelled matrix, as R writes
// as.matrix(d) with write.csv() and as microbiome pipelines write theirs
// (tab-separated, the names in the first row and the first column).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/problem.h"

namespace species_scores {

struct DistanceMatrix {
    std::vector<std::string> names; // of the sites, rows and columns alike
    std::vector<std::int64_t> lines; // each site's line in the file
    std::int32_t n = 0;
    std::vector<double> d; // n x n, column by column
};

// The matrix, refused with its place unless it is square, names its
// columns as its rows, and is symmetric with a zero diagonal and no
// negative distance.
std::optional<Problem> read_distance_matrix(const std::string& path, int threads, DistanceMatrix& matrix);

} // namespace species_scores
