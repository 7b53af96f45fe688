/*
 * Generates repeatable random permutations from a 64-bit state that the caller owns.
 * permutation_of() derives a state from seed and k, and bounded_below() turns outputs of
 * splitmix64_next() into the shuffle's positions, advancing that state by one or more steps per
 * number.
 */
#include "rda/permutation_stream.h"

#include <utility>

namespace species_scores {

namespace {
constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15u;
__extension__ typedef unsigned __int128 uint128;
} // namespace

std::uint64_t splitmix64_next(std::uint64_t& state)
{
    state += golden_gamma;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::uint64_t bounded_below(std::uint64_t& state, std::uint64_t bound)
{
    uint128 product = static_cast<uint128>(splitmix64_next(state)) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        // The remainder is always below bound, so the outer test avoids this division in most
        // calls when bound is small. For bound 3 it is 1: only a low half of 0 is redrawn.
        const std::uint64_t threshold = (0 - bound) % bound; // 2^64 mod bound
        while (low < threshold) {
            product = static_cast<uint128>(splitmix64_next(state)) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

void permutation_of(std::uint64_t seed, std::uint64_t k, std::int32_t n, std::int32_t* permutation)
{
    std::uint64_t state = seed + k * golden_gamma;
    for (std::int32_t i = 0; i < n; ++i)
        permutation[i] = i + 1;
    // Positions i and j from 1, as the rule states them.
    for (std::int32_t i = n; i >= 2; --i) {
        const auto j = static_cast<std::int32_t>(1 + bounded_below(state, static_cast<std::uint64_t>(i)));
        std::swap(permutation[i - 1], permutation[j - 1]);
    }
}

} // namespace species_scores
