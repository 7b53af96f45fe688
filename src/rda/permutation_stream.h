// The permutations of a permutation test, each from its own stream, so
// that permutation k is the same on every system, for any thread count,
// and whatever the number of permutations drawn after it.
#pragma once

#include <cstdint>
#include <vector>

namespace species_scores {

// SplitMix64: the state advances by the golden gamma, the output is the
// state mixed.
std::uint64_t splitmix64_next(std::uint64_t& state);

// A number below bound (> 0), uniform: Lemire's multiply and shift, drawing
// again while the low half of the product is below 2^64 mod bound.
std::uint64_t bounded_below(std::uint64_t& state, std::uint64_t bound);

// Permutation k (from 1) of 1 ... n for the seed: Fisher-Yates on the
// identity from the last position down, its stream starting at
// seed + k * 0x9E3779B97F4A7C15.
void permutation_of(std::uint64_t seed, std::uint64_t k, std::int32_t n, std::int32_t* permutation);

} // namespace species_scores
