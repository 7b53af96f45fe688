/*
 * Turns restrictions into a design, then produces and checks row permutations from it. make()
 * validates the input, groups the sites into blocks and units and fixes the count; the other
 * methods rely on its tests having passed. build() walks that grouping and asks a digit source for
 * one number per arrangement, so random draws and the numbered list share one traversal and one
 * digit order. check() runs the other way, reading source units and local places back from a
 * permutation through the per-site vectors make() fills. design_permutations() chooses how many
 * permutations a test runs and whether they are a sample of the list.
 */
#include "rda/permutation_design.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include "rda/permutation_stream.h"

namespace species_scores {

namespace {

using Arrangement = std::vector<std::int32_t>; // position j takes place a[j] of what it permutes

// The value a count sticks at once a product no longer fits. Multiplying it by further factors of
// one or more leaves it there.
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t times(std::uint64_t a, std::uint64_t b)
{
    // Dividing instead of multiplying finds the overflow before it happens: a * b fits exactly
    // when b is at most the whole quotient saturated / a. The test of a keeps the division from
    // dividing by zero.
    if (a != 0 && b > saturated / a)
        return saturated;
    return a * b;
}

std::uint64_t factorial(std::size_t m)
{
    // Starting from 1 makes 0! and 1! both 1, so an empty or single set has one arrangement. 20!
    // still fits in 64 bits; from 21! on the result is saturated.
    std::uint64_t f = 1;
    for (std::size_t i = 2; i <= m; ++i)
        f = times(f, i);
    return f;
}

// The distinct arrangements of a series of m: its shifts and, when
// mirroring, their mirror images, which for one or two are shifts too.
std::uint64_t series_count(std::size_t m, bool mirror)
{
    // With mirroring a series of 4 has 8 arrangements, but one of 2 still has 2, since its mirror
    // image 1 0 is its shift by one. The lower limit of 1 keeps an empty series from turning a
    // product into zero.
    return mirror && m >= 3 ? 2 * m : std::max<std::size_t>(m, 1);
}

std::uint64_t grid_count(std::int32_t rows, std::int32_t cols, bool mirror)
{
    // A plain product is enough here: each factor is at most twice the largest 32-bit signed
    // value, which is below 2^32, so the result fits in 64 bits.
    return series_count(static_cast<std::size_t>(rows), mirror) * series_count(static_cast<std::size_t>(cols), mirror);
}

void identity(std::size_t m, Arrangement& a)
{
    a.resize(m);
    std::iota(a.begin(), a.end(), 0);
}

// Series arrangement `index` of m: shift index mod m, mirrored first
// (as permute reverses before it shifts) when index >= m.
void series_arrangement(std::size_t m, std::uint64_t index, Arrangement& a)
{
    a.resize(m);
    // m must be at least 1, as it is the divisor. build() meets this because make() creates a unit
    // only for a code that some site carries.
    const std::uint64_t shift = index % m;
    const bool mirrored = index >= m;
    for (std::size_t j = 0; j < m; ++j) {
        const auto shifted = static_cast<std::int32_t>((j + shift) % m);
        // For m = 4, index 1 gives 1 2 3 0. Index 5 has the same shift but is mirrored, so each
        // value v becomes 3 - v, giving 2 1 0 3.
        a[j] = mirrored ? static_cast<std::int32_t>(m) - 1 - shifted : shifted;
    }
}

// Grid arrangement `index` of rows x cols sites filled column by column:
// the rows' series arrangement index mod (their count), the columns' the
// quotient.
void grid_arrangement(std::int32_t rows, std::int32_t cols, bool mirror, std::uint64_t index, Arrangement& a)
{
    const auto r_count = static_cast<std::size_t>(rows), c_count = static_cast<std::size_t>(cols);
    // This is the radix that splits index into its two digits, so it must be the same row factor
    // that grid_count() multiplies by; otherwise some grids would repeat and others never appear.
    const std::uint64_t row_kinds = series_count(r_count, mirror);
    Arrangement row, col;
    series_arrangement(r_count, index % row_kinds, row);
    series_arrangement(c_count, index / row_kinds, col);
    a.resize(r_count * c_count);
    // Row r of column c is place r + rows * c. With 2 rows, 3 columns, no mirror and index 3, the
    // row digit is 1 (1 0) and the column digit is 1 (1 2 0), so the result is 3 2 5 4 1 0.
    for (std::size_t c = 0; c < c_count; ++c)
        for (std::size_t r = 0; r < r_count; ++r)
            a[r + r_count * c] = row[r] + rows * col[c];
}

// Free arrangement `index` of m in lexicographic order (0 the identity).
void free_arrangement(std::size_t m, std::uint64_t index, Arrangement& a)
{
    // The values not yet placed, kept ascending so that the d-th of them is also the d-th
    // smallest. Erasing from the middle keeps that order, at a cost that grows with the square of
    // m.
    Arrangement left;
    identity(m, left);
    a.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
        // Each choice for position j is followed by f orders of the rest, so index / f tells which
        // remaining value comes next. For m = 3 and index 3, the digits are 1, 1, 0 and the result
        // is 1 2 0.
        const std::uint64_t f = factorial(m - 1 - j);
        // The limit keeps d inside the values left even when index is m! or more.
        const auto d = static_cast<std::size_t>(std::min<std::uint64_t>(index / f, m - 1 - j));
        index -= d * f;
        a[j] = left[d];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(d));
    }
}

bool is_series(const Arrangement& a, bool mirror)
{
    const std::size_t m = a.size();
    if (m == 0)
        return true;
    // A shift is settled by its first element, so a[0] gives the only candidate and the loop stops
    // at the first position that disagrees with it.
    bool shift = true;
    for (std::size_t j = 0; j < m && shift; ++j)
        shift = static_cast<std::size_t>(a[j]) == (j + static_cast<std::size_t>(a[0])) % m;
    if (shift || !mirror)
        return shift;
    // In a mirrored series a[0] is m - 1 - s, which gives the shift s back. For 2 1 0 3, s is 1,
    // and the last position agrees: 3 - (3 + 1) % 4 is 3.
    const std::size_t s = m - 1 - static_cast<std::size_t>(a[0]);
    for (std::size_t j = 0; j < m; ++j)
        if (static_cast<std::size_t>(a[j]) != m - 1 - (j + s) % m)
            return false;
    return true;
}

bool is_grid(const Arrangement& a, std::int32_t rows, std::int32_t cols, bool mirror)
{
    const auto r_count = static_cast<std::size_t>(rows), c_count = static_cast<std::size_t>(cols);
    // The first column alone gives the candidate row arrangement and the first place of each
    // column the candidate column arrangement. From 3 2 5 4 1 0 with 2 rows they are 1 0 and 1 2
    // 0. The caller must pass rows * cols places.
    Arrangement row(r_count), col(c_count);
    for (std::size_t r = 0; r < r_count; ++r)
        row[r] = a[r] % rows;
    for (std::size_t c = 0; c < c_count; ++c)
        col[c] = a[r_count * c] / rows;
    if (!is_series(row, mirror) || !is_series(col, mirror))
        return false;
    // The candidates come from the grid's edges only, so every cell is compared with what they
    // predict; without this, sites swapped in the interior would pass.
    for (std::size_t c = 0; c < c_count; ++c)
        for (std::size_t r = 0; r < r_count; ++r)
            if (a[r + r_count * c] != row[r] + rows * col[c])
                return false;
    return true;
}

// The digits of a permutation from its stream: a series or grid
// arrangement is one bounded draw, a free one Fisher-Yates as
// permutation_of does it; an arrangement of one kind draws nothing.
struct Drawn {
    // Moves on with each draw, so a digit depends on how many were taken before it. Changing the
    // order in which build() asks for digits changes every seeded result.
    std::uint64_t state;
    std::uint64_t next(std::uint64_t kinds) { return kinds <= 1 ? 0 : bounded_below(state, kinds); }
    void free(std::size_t m, Arrangement& a)
    {
        identity(m, a);
        // Position i is swapped with one of the first i, itself included, and is final afterwards.
        // With m of 0 or 1 the loop does not run and the stream does not advance.
        for (std::size_t i = m; i >= 2; --i) {
            const std::uint64_t j = 1 + bounded_below(state, i);
            std::swap(a[i - 1], a[static_cast<std::size_t>(j - 1)]);
        }
    }
};

// The digits of permutation k of the complete list, the first the fastest.
struct Listed {
    // What is left of k after the digits already taken; each call to next() divides it down.
    std::uint64_t rest;
    std::uint64_t next(std::uint64_t kinds)
    {
        // With kinds 2 then 3, k = 5 gives digit 1, leaves 2, then gives digit 2 and leaves 0.
        // kinds must not be zero, which the counting functions ensure by returning at least 1.
        const std::uint64_t digit = rest % kinds;
        rest /= kinds;
        return digit;
    }
    void free(std::size_t m, Arrangement& a) { free_arrangement(m, next(factorial(m)), a); }
};

std::string of_sites(std::size_t m) { return std::to_string(m) + (m == 1 ? " site" : " sites"); }

} // namespace

// Digits supplies next(kinds) for a numbered arrangement and free(m, a) for a free one.
// permutation needs room for n values; as each site belongs to exactly one unit, each element is
// written once.
template <class Digits>
void PermutationDesign::build(Digits& digits, std::int32_t* permutation) const
{
    Arrangement plots, local;
    for (const Block& block : blocks_) {
        const std::size_t units = block.units.size();
        if (plots_type_ == PlotsType::free)
            digits.free(units, plots);
        else if (plots_type_ == PlotsType::series)
            series_arrangement(units, digits.next(series_count(units, plots_mirror_)), plots);
        else
            identity(units, plots);
        // Unit i receives the rows of unit plots[i]. local is sized by the receiving unit but
        // indexes the source's sites, which is sound because make() demands equal sizes when plots
        // move, and otherwise both are the same unit.
        for (std::size_t i = 0; i < units; ++i) {
            const Unit& to = block.units[i];
            const Unit& from = block.units[static_cast<std::size_t>(plots[i])];
            const std::size_t m = to.sites.size();
            switch (within_) {
            case WithinType::free: digits.free(m, local); break;
            case WithinType::series: series_arrangement(m, digits.next(series_count(m, mirror_)), local); break;
            case WithinType::grid: grid_arrangement(rows_, cols_, mirror_, digits.next(grid_count(rows_, cols_, mirror_)), local); break;
            case WithinType::none: identity(m, local); break;
            }
            // Sites count from 0 and rows from 1, hence the 1 added. With plots of sites 0 1 and 2
            // 3 exchanged and their order kept, the permutation is 3 4 1 2.
            for (std::size_t j = 0; j < m; ++j)
                permutation[to.sites[j]] = from.sites[static_cast<std::size_t>(local[j])] + 1;
        }
    }
}

std::variant<PermutationDesign, std::string> PermutationDesign::make(const PermutationRestrictions& how, std::int32_t n)
{
    // A negative n is treated as a table without sites, which yields a design with no blocks and a
    // count of 1.
    const auto sites = static_cast<std::size_t>(std::max(n, 0));
    for (const auto& [codes, what] : {std::pair{&how.blocks, "blocks"}, std::pair{&how.plots, "plots"}})
        if (!codes->empty() && codes->size() != sites)
            return std::string("the ") + what + " give a code for " + of_sites(codes->size()) + ", not for the " +
                   of_sites(sites);
    if (how.plots.empty() && how.plots_type != PlotsType::none)
        return std::string("the plots are to be permuted, but no site has a plot code");
    // Tested before anything else uses the sides, since they later serve as divisors and are
    // converted to unsigned sizes.
    if (how.within == WithinType::grid && (how.rows < 1 || how.cols < 1))
        return std::string("a grid needs at least one row and one column");

    PermutationDesign d;
    d.n_ = static_cast<std::int32_t>(sites);
    d.has_blocks_ = !how.blocks.empty();
    d.has_plots_ = !how.plots.empty();
    d.plots_type_ = how.plots_type;
    d.plots_mirror_ = how.plots_mirror;
    d.within_ = how.within;
    d.mirror_ = how.mirror;
    d.rows_ = how.rows;
    d.cols_ = how.cols;

    // Blocks, and plots in each block, in the order of their codes.
    std::map<std::int32_t, std::map<std::int32_t, std::vector<std::int32_t>>> grouped;
    // Sites are visited in ascending order, so each unit's list is ascending too, and the maps put
    // the codes in order. Block codes 2 1 2 1 give block 1 with sites 1 and 3, then block 2 with
    // sites 0 and 2. A missing vector puts all its sites under code 0.
    for (std::size_t s = 0; s < sites; ++s)
        grouped[d.has_blocks_ ? how.blocks[s] : 0][d.has_plots_ ? how.plots[s] : 0].push_back(static_cast<std::int32_t>(s));
    d.block_of_.resize(sites);
    d.unit_of_.resize(sites);
    d.place_of_.resize(sites);
    for (auto& [block_code, units] : grouped) {
        Block block;
        block.code = block_code;
        for (auto& [unit_code, members] : units) {
            for (std::size_t j = 0; j < members.size(); ++j) {
                const auto s = static_cast<std::size_t>(members[j]);
                // The sizes before the push_back calls below are the indexes this block and this
                // unit are about to get. These are positions, not codes; check() compares them and
                // unit_name() turns them back into codes.
                d.block_of_[s] = static_cast<std::int32_t>(d.blocks_.size());
                d.unit_of_[s] = static_cast<std::int32_t>(block.units.size());
                d.place_of_[s] = static_cast<std::int32_t>(j);
            }
            // members is moved from only after the loop above has read it.
            block.units.push_back(Unit{unit_code, std::move(members)});
        }
        d.blocks_.push_back(std::move(block));
    }

    // Plots exchanged as units, or each holding one grid, must be of one
    // size (permute refuses unbalanced designs of either kind).
    if (d.has_plots_ && (how.plots_type != PlotsType::none || how.within == WithinType::grid)) {
        // Points into blocks_, which no longer grows, so it stays valid. The first unit met is
        // block 0, unit 0, which is why the message names that one. Sizes are compared across
        // blocks as well as within them.
        const Unit* first = nullptr;
        for (std::size_t b = 0; b < d.blocks_.size(); ++b)
            for (std::size_t u = 0; u < d.blocks_[b].units.size(); ++u) {
                const Unit& unit = d.blocks_[b].units[u];
                if (first == nullptr)
                    first = &unit;
                else if (unit.sites.size() != first->sites.size())
                    return std::string(how.plots_type != PlotsType::none ? "plots permuted as units"
                                                                        : "plots that each hold a grid") +
                           " must be of one size, but " + d.unit_name(0, 0) + " holds " + of_sites(first->sites.size()) +
                           " and " + d.unit_name(b, u) + " holds " + of_sites(unit.sites.size());
            }
    }
    if (how.within == WithinType::grid) {
        // Widened before multiplying, as two 32-bit sides can have a product beyond 32 bits.
        // Without plot codes each whole block is the unit that must fill the grid.
        const auto size = static_cast<std::int64_t>(how.rows) * how.cols;
        for (std::size_t b = 0; b < d.blocks_.size(); ++b)
            for (std::size_t u = 0; u < d.blocks_[b].units.size(); ++u)
                if (static_cast<std::int64_t>(d.blocks_[b].units[u].sites.size()) != size)
                    return "a grid of " + std::to_string(how.rows) + " x " + std::to_string(how.cols) + " holds " +
                           of_sites(static_cast<std::size_t>(size)) + ", but " + d.unit_name(b, u) + " holds " +
                           of_sites(d.blocks_[b].units[u].sites.size());
    }

    // The count: every arrangement of every block, multiplied.
    for (const Block& block : d.blocks_) {
        // The factors must match the kinds build() passes to next() and free(), or listed() would
        // repeat or miss permutations. One block of two freely permuted plots, each a series of 3
        // without mirror, gives 2 * 3 * 3 = 18.
        const std::size_t units = block.units.size();
        if (d.plots_type_ == PlotsType::free)
            d.count_ = times(d.count_, factorial(units));
        else if (d.plots_type_ == PlotsType::series)
            d.count_ = times(d.count_, series_count(units, d.plots_mirror_));
        for (const Unit& unit : block.units) {
            const std::size_t m = unit.sites.size();
            switch (d.within_) {
            case WithinType::free: d.count_ = times(d.count_, factorial(m)); break;
            case WithinType::series: d.count_ = times(d.count_, series_count(m, d.mirror_)); break;
            case WithinType::grid: d.count_ = times(d.count_, grid_count(d.rows_, d.cols_, d.mirror_)); break;
            case WithinType::none: break;
            }
        }
    }
    // At most one unit in the whole table, freely permuted. The plots type need not be looked at,
    // because a single unit has only one arrangement among plots.
    d.unrestricted_ = d.within_ == WithinType::free && d.blocks_.size() <= 1 &&
                      (d.blocks_.empty() || d.blocks_.front().units.size() <= 1);
    return d;
}

bool PermutationDesign::complete_for(std::int64_t asked) const
{
    // count_ starts at 1 and is multiplied only by factors of at least 1, so this cannot wrap.
    // With a count of 6, asking for 5 runs the complete list and asking for 4 does not. A negative
    // request counts as 0.
    const std::uint64_t others = count_ - 1;
    return others <= static_cast<std::uint64_t>(std::max<std::int64_t>(asked, 0));
}

std::int64_t PermutationDesign::test_count(std::int64_t asked) const
{
    // The conversion cannot overflow: on the complete list count_ - 1 is no larger than the signed
    // number asked for. A saturated count never gets there.
    return complete_for(asked) ? static_cast<std::int64_t>(count_ - 1) : asked;
}

void PermutationDesign::draw(std::uint64_t seed, std::uint64_t k, std::int32_t* permutation) const
{
    // build() would give the same values here, since the lone plot arrangement draws nothing and
    // the site shuffle starts from the same state; this route skips the index vectors.
    if (unrestricted_) {
        permutation_of(seed, k, n_, permutation);
        return;
    }
    // The start depends on seed and k alone, with unsigned wraparound, so permutations can be
    // drawn in any order or on several threads.
    Drawn digits{seed + k * 0x9E3779B97F4A7C15u};
    build(digits, permutation);
}

void PermutationDesign::listed(std::uint64_t k, std::int32_t* permutation) const
{
    // With k = 0 every digit is zero and the result is the identity, which is why callers number
    // from 1.
    Listed digits{k};
    build(digits, permutation);
}

std::string PermutationDesign::unit_name(std::size_t block, std::size_t unit) const
{
    const std::string block_name = "block " + std::to_string(blocks_[block].code);
    // Without plot codes a block has a single unit, so the unit index is not needed for its name.
    if (!has_plots_)
        return has_blocks_ ? block_name : "the table";
    const std::string plot_name = "plot " + std::to_string(blocks_[block].units[unit].code);
    return has_blocks_ ? plot_name + " of " + block_name : plot_name;
}

std::optional<std::string> PermutationDesign::check(const std::int32_t* permutation) const
{
    // 1. A permutation of 1 ... n.
    const auto sites = static_cast<std::size_t>(n_);
    // Holds the site, counted from 1, that took each row, with 0 for a row still free. n values in
    // range with no repeat must cover all rows, so no separate test for missing rows is needed.
    // The later steps index by these values and depend on this one coming first.
    std::vector<std::int32_t> taken_by(sites, 0);
    for (std::size_t s = 0; s < sites; ++s) {
        const std::int32_t row = permutation[s];
        if (row < 1 || row > n_)
            return "site " + std::to_string(s + 1) + " takes row " + std::to_string(row) + ", which is not a row from 1 to " +
                   std::to_string(n_);
        std::int32_t& by = taken_by[static_cast<std::size_t>(row - 1)];
        if (by != 0)
            return "row " + std::to_string(row) + " is taken twice, by sites " + std::to_string(by) + " and " +
                   std::to_string(s + 1);
        by = static_cast<std::int32_t>(s + 1);
    }

    // 2. Rows stay in their block.
    for (std::size_t s = 0; s < sites; ++s) {
        const auto from = static_cast<std::size_t>(permutation[s] - 1);
        if (block_of_[from] != block_of_[s])
            return "site " + std::to_string(s + 1) + " of block " + std::to_string(blocks_[static_cast<std::size_t>(block_of_[s])].code) +
                   " takes row " + std::to_string(from + 1) + " of block " +
                   std::to_string(blocks_[static_cast<std::size_t>(block_of_[from])].code);
    }

    // 3. Each unit takes the rows of one unit, as the plots may move, in
    // an arrangement its within type allows.
    Arrangement plots, local;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        plots.assign(block.units.size(), 0);
        for (std::size_t u = 0; u < block.units.size(); ++u) {
            const Unit& unit = block.units[u];
            local.resize(unit.sites.size());
            // The first site decides which unit the others must come from. It exists because no
            // unit is empty, and the block test above means the unit index refers to this same
            // block.
            const std::int32_t source = unit_of_[static_cast<std::size_t>(permutation[unit.sites[0]] - 1)];
            for (std::size_t j = 0; j < unit.sites.size(); ++j) {
                const auto from = static_cast<std::size_t>(permutation[unit.sites[j]] - 1);
                if (unit_of_[from] != source)
                    return "the sites of " + unit_name(b, u) + " take rows of more than one plot";
                // Recovers the local arrangement that build() would have used: the place, within
                // the source unit, of the row this site takes.
                local[j] = place_of_[from];
            }
            plots[u] = source;
            // Comes before the within test so that units of unequal size are never compared: past
            // this point source and receiver are the same unit or, by make(), equally large.
            if (plots_type_ == PlotsType::none && static_cast<std::size_t>(source) != u)
                return unit_name(b, u) + " takes the rows of " + unit_name(b, static_cast<std::size_t>(source)) +
                       ", but plots keep their places";
            const char* broken = nullptr;
            switch (within_) {
            case WithinType::free: break;
            case WithinType::series:
                if (!is_series(local, mirror_))
                    broken = mirror_ ? " are not a cyclic shift of their order nor its mirror image"
                                     : " are not a cyclic shift of their order";
                break;
            case WithinType::grid:
                if (!is_grid(local, rows_, cols_, mirror_))
                    broken = mirror_ ? " are not a toroidal shift of their grid nor its mirror image"
                                     : " are not a toroidal shift of their grid";
                break;
            case WithinType::none:
                // The places are distinct and fill the unit, so ascending order can only be the
                // identity.
                if (!std::is_sorted(local.begin(), local.end()))
                    broken = " are not kept in their order";
                break;
            }
            if (broken != nullptr)
                return (has_plots_ || has_blocks_ ? "the sites of " + unit_name(b, u) : std::string("the sites")) + broken;
        }
        // Has to wait until the loop has filled plots for the whole block. Free plots need no
        // test, as any order of them is allowed, and fixed plots were tested one by one above.
        if (plots_type_ == PlotsType::series && !is_series(plots, plots_mirror_))
            return std::string("the plots") + (has_blocks_ ? " of block " + std::to_string(block.code) : "") +
                   (plots_mirror_ ? " are not a cyclic shift of their order nor its mirror image"
                                  : " are not a cyclic shift of their order");
    }
    return std::nullopt;
}

Permutations design_permutations(const PermutationDesign& design, std::int64_t asked, std::uint64_t seed)
{
    Permutations permutations;
    // Only the address is kept, so the design must outlive the returned object.
    permutations.design = &design;
    permutations.seed = seed;
    permutations.count = design.test_count(asked);
    // Fewer permutations than permute's minperm, and fewer asked for: a
    // sample of the complete list, none twice (a partial Fisher-Yates
    // shuffle of the list's indices, from the seed's own stream).
    const std::uint64_t others = design.count() - 1;
    // An incomplete test asks for fewer than others, so the bound others - i below stays above
    // zero. The limit on the count also keeps the index table to a few thousand entries.
    if (!design.complete_for(asked) && design.count() < static_cast<std::uint64_t>(fewest_drawn)) {
        std::vector<std::uint64_t> indices(static_cast<std::size_t>(others));
        // Starts at 1 because index 0 is the identity, the observed order.
        for (std::uint64_t i = 0; i < others; ++i)
            indices[static_cast<std::size_t>(i)] = i + 1;
        std::uint64_t state = seed;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(asked); ++i) {
            // Picks among the entries not yet chosen and moves the pick to the front. With 5
            // others and 3 asked for, the bounds are 5, 4 and 3, and the first three entries form
            // the sample.
            const std::uint64_t j = i + bounded_below(state, others - i);
            std::swap(indices[static_cast<std::size_t>(i)], indices[static_cast<std::size_t>(j)]);
        }
        indices.resize(static_cast<std::size_t>(asked));
        permutations.sampled = std::move(indices);
    }
    return permutations;
}

} // namespace species_scores
