// Restricted permutations, as R's permute describes them with how(),
// Within(), Plots() and blocks: sites are permuted only within their
// block; within a block, whole plots may be permuted as units, and the
// sites of each plot (or of the block) freely, as a cyclic series, as a
// toroidal grid, or not at all.
//
// A permutation is n values from 1: row s of the permuted table is row
// permutation[s] of the table. The identity (the observed order) is one
// of the permutations a design admits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rda/permutation_anova.h"

namespace species_scores {

// How the sites of a plot (or of a block without plots) are permuted.
enum class WithinType {
    free,   // any permutation
    series, // a cyclic shift of the sites in their order (mirrored too with mirror)
    grid,   // a toroidal shift of a rows x cols grid filled column by column
    none,   // not permuted
};

// How the plots of a block are permuted as units, each keeping the order
// of its sites unless the within type permutes them too.
enum class PlotsType {
    none,   // each plot keeps its place
    free,   // any permutation of the plots
    series, // a cyclic shift of the plots in the order of their codes
};

// permute's minperm: a test whose design admits at most this many
// permutations besides the observed order runs on all of them.
constexpr std::int64_t fewest_drawn = 5040;

// The restrictions of a design, as a front end states them. Codes are any
// numbers; blocks and plots go in the order of their codes (a factor's
// level order when the codes are its level numbers). Plot codes are read
// within each block: the same code in two blocks is two plots.
struct PermutationRestrictions {
    std::vector<std::int32_t> blocks = {}; // a code per site, or none: one block
    std::vector<std::int32_t> plots = {};  // a code per site, or none: no plots
    PlotsType plots_type = PlotsType::none;
    bool plots_mirror = false; // a series of plots may also run backwards
    WithinType within = WithinType::free;
    bool mirror = false;              // a series or grid may also run backwards
    std::int32_t rows = 0, cols = 0;  // the grid's, rows x cols sites
};

// A design made ready for n sites: its count, its complete list, its
// draws and its check of a given permutation. Every member is const and
// keeps no scratch state, so threads may share one design.
class PermutationDesign {
public:
    // The design for n sites, or why there is none (a code vector of the
    // wrong length, unbalanced plots permuted as units or holding a grid,
    // a grid whose size is not the size of what it permutes).
    static std::variant<PermutationDesign, std::string> make(const PermutationRestrictions& restrictions,
                                                             std::int32_t n);

    std::int32_t sites() const { return n_; }

    // The number of distinct permutations, the identity included, at most
    // UINT64_MAX (saturated). A mirror image that is also a shift (of a
    // series of one or two, of a grid's side of one or two) is counted
    // once, where permute's numPerms() counts it twice.
    std::uint64_t count() const { return count_; }

    // Whether a test asking for this many permutations runs on the
    // complete list instead, as vegan's tests do: when the permutations
    // other than the observed order are at most the number asked for.
    // Below fewest_drawn permutations in all and fewer asked for, a test
    // samples the list (design_permutations()).
    bool complete_for(std::int64_t asked) const;
    // The number of permutations such a test runs: count() - 1 on the
    // complete list, else the number asked for. complete_for() says the
    // same of this number as of the number asked for.
    std::int64_t test_count(std::int64_t asked) const;

    // Permutation k (from 1) of the seed's draws: the arrangements of the
    // design drawn in the order listed() reads its digits, from the stream
    // of permutation_of (starting at seed + k * 0x9E3779B97F4A7C15); a free
    // arrangement by Fisher-Yates as permutation_of draws, a series or grid
    // by one bounded draw of its number, an arrangement of one kind by
    // none. For the unrestricted design it is permutation_of itself.
    void draw(std::uint64_t seed, std::uint64_t k, std::int32_t* permutation) const;

    // Permutation k (from 1 to count() - 1) of the complete list, which
    // holds every distinct permutation but the identity once. The order:
    // k is a mixed-radix number with one digit per arrangement, in the
    // order draw() draws them (block by block in code order; in a block,
    // the plots' arrangement, then each plot's in code order), the first
    // digit the fastest; a digit numbers a free arrangement in
    // lexicographic order, a series by its shift then whether mirrored
    // (shift + size * mirrored), a grid by its rows' series number then its
    // columns' (rows + row kinds * columns). Digit zero is the identity.
    void listed(std::uint64_t k, std::int32_t* permutation) const;

    // Why a permutation of n values from 1 breaks the design, or nothing
    // when it respects it.
    std::optional<std::string> check(const std::int32_t* permutation) const;

    // Whether the design is a free permutation of every site.
    bool unrestricted() const { return unrestricted_; }

private:
    // What draw() and listed() build permutations from.
    struct Unit {
        std::int32_t code = 0;
        std::vector<std::int32_t> sites; // from 0, ascending
    };
    struct Block {
        std::int32_t code = 0;
        std::vector<Unit> units; // its plots in code order, or the whole block
    };

    PermutationDesign() = default;

    std::int32_t n_ = 0;
    std::vector<Block> blocks_;
    bool has_plots_ = false;
    PlotsType plots_type_ = PlotsType::none;
    bool plots_mirror_ = false;
    WithinType within_ = WithinType::free;
    bool mirror_ = false;
    std::int32_t rows_ = 0, cols_ = 0;
    bool has_blocks_ = false;
    std::uint64_t count_ = 1;
    bool unrestricted_ = false;
    // Each site's block, unit in its block, and place in its unit.
    std::vector<std::int32_t> block_of_, unit_of_, place_of_;

    // "plot 2 of block 1", "plot 2", "block 1" or "the table".
    std::string unit_name(std::size_t block, std::size_t unit) const;

    template <class Digits>
    void build(Digits& digits, std::int32_t* permutation) const;
};

// The permutations of a test of the design that asks for `asked`: the
// complete list when the design decides so (count() - 1 of them), else
// `asked` draws from the seed.
Permutations design_permutations(const PermutationDesign& design, std::int64_t asked, std::uint64_t seed);

} // namespace species_scores
