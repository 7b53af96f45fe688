// The transformations of the species table used before a redundancy
// analysis of abundances: Hellinger's sqrt(y / row sum) and the chord
// distance's y / sqrt(row sum of squares), row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace species_scores {

enum class Transform { none, hellinger, chord };

// A site the transform cannot take: its row, from 1, and why.
struct TransformFailure {
    std::int32_t row = 0;
    std::string text;
};

// Transforms the n x p table y (leading dimension ld) in place; each row's
// sum in species order. Rows go to up to `threads` threads.
std::optional<TransformFailure> transform_rows(double* y, std::int64_t ld, std::int32_t n, std::int32_t p,
                                               Transform transform, int threads);

} // namespace species_scores
