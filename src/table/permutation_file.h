// A file of permutations, one a line, each of 1 ... n: a permutation matrix
// as R's shuffleSet() gives it, written by write.table() or write.csv(),
// with or without row names and a header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/problem.h"

namespace species_scores {

// The permutations, row by row, count x n; or the refusal of the file.
std::optional<Problem> read_permutations(const std::string& path, std::int32_t n, int threads,
                                         std::vector<std::int32_t>& permutations, std::int64_t& count);

// The permutations as --save-permutations writes them: one a line, from 1,
// blank-separated.
std::string permutation_lines(const std::vector<std::int32_t>& permutation, std::int32_t n);

} // namespace species_scores
