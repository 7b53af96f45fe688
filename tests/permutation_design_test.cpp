// Restricted permutation designs: their counts and complete lists against
// R's permute, every draw inside the design, the draws pinned to literals,
// and the checks and refusals with their texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "rda/permutation_design.h"
#include "rda/permutation_stream.h"

namespace {

using namespace species_scores;

using Sites = std::vector<std::int32_t>;

PermutationDesign made(const PermutationRestrictions& how, std::int32_t n)
{
    auto made = PermutationDesign::make(how, n);
    if (const auto* why = std::get_if<std::string>(&made)) {
        ADD_FAILURE() << "refused: " << *why;
        return std::get<PermutationDesign>(PermutationDesign::make({}, n));
    }
    return std::get<PermutationDesign>(std::move(made));
}

// A permutation of at most 9 sites as its digits, as the R side printed them.
std::string digits(const Sites& p)
{
    std::string s;
    for (const std::int32_t v : p)
        s += static_cast<char>('0' + v);
    return s;
}

Sites listed(const PermutationDesign& d, std::uint64_t k)
{
    Sites p(static_cast<std::size_t>(d.sites()));
    d.listed(k, p.data());
    return p;
}

Sites drawn(const PermutationDesign& d, std::uint64_t seed, std::uint64_t k)
{
    Sites p(static_cast<std::size_t>(d.sites()));
    d.draw(seed, k, p.data());
    return p;
}

Sites factor(std::initializer_list<std::int32_t> codes) { return Sites(codes); }

// gl(levels, each) of R: levels codes, each repeated `each` times.
Sites gl(std::int32_t levels, std::int32_t each)
{
    Sites codes;
    for (std::int32_t l = 1; l <= levels; ++l)
        codes.insert(codes.end(), static_cast<std::size_t>(each), l);
    return codes;
}

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// The counts of distinct permutations, identity included. The numbers are
// permute 0.9.7's numPerms(n, how(...)) for the design the name states
// (Debian's r-cran-permute), rounded where it works through gamma():
//   Rscript -e 'library(permute); numPerms(20, how(within = Within(type = "series"), blocks = gl(4, 5)))'
TEST(PermutationDesign, CountsAsPermuteDoes)
{
    using W = WithinType;
    using P = PlotsType;
    const struct {
        const char* name;
        std::int32_t n;
        PermutationRestrictions how;
        std::uint64_t count;
    } rows[] = {
        {"free 20", 20, {}, 2432902008176640000u},
        {"free 21 saturates (5.1e19)", 21, {}, saturated},
        {"none 20", 20, {.within = W::none}, 1},
        {"series 20, blocks gl(4,5)", 20, {.blocks = gl(4, 5), .within = W::series}, 625},
        {"series mirror 20, blocks gl(4,5)", 20, {.blocks = gl(4, 5), .within = W::series, .mirror = true}, 10000},
        {"free, blocks of 3 and 4", 7, {.blocks = factor({1, 1, 1, 2, 2, 2, 2})}, 144},
        {"free, blocks gl(4,5)", 20, {.blocks = gl(4, 5)}, 207360000},
        {"grid 3x4", 12, {.within = W::grid, .rows = 3, .cols = 4}, 12},
        {"grid 3x4 mirror", 12, {.within = W::grid, .mirror = true, .rows = 3, .cols = 4}, 48},
        {"grid 3x3 mirror, blocks gl(2,9)", 18, {.blocks = gl(2, 9), .within = W::grid, .mirror = true, .rows = 3, .cols = 3}, 1296},
        {"plots gl(4,3) free, within none", 12, {.plots = gl(4, 3), .plots_type = P::free, .within = W::none}, 24},
        {"plots gl(4,3) series, within none", 12, {.plots = gl(4, 3), .plots_type = P::series, .within = W::none}, 4},
        {"plots gl(4,3) series mirror, within none", 12,
         {.plots = gl(4, 3), .plots_type = P::series, .plots_mirror = true, .within = W::none}, 8},
        {"plots gl(2,3) series mirror, within none", 6,
         {.plots = gl(2, 3), .plots_type = P::series, .plots_mirror = true, .within = W::none}, 2},
        {"plots gl(4,3) free, within series", 12, {.plots = gl(4, 3), .plots_type = P::free, .within = W::series}, 1944},
        {"plots gl(4,3) free, within free", 12, {.plots = gl(4, 3), .plots_type = P::free}, 31104},
        {"plots gl(4,3) series mirror, within series mirror", 12,
         {.plots = gl(4, 3), .plots_type = P::series, .plots_mirror = true, .within = W::series, .mirror = true}, 10368},
        {"plots of 3, 2, 1 in place, within free", 6, {.plots = factor({1, 1, 1, 2, 2, 3})}, 12},
        {"plots of 3, 2, 1 in place, within series", 6, {.plots = factor({1, 1, 1, 2, 2, 3}), .within = W::series}, 6},
        {"plots gl(2,4) free, within grid 2x2", 8,
         {.plots = gl(2, 4), .plots_type = P::free, .within = W::grid, .rows = 2, .cols = 2}, 32},
        {"blocks gl(2,12), plots rep(rep(1:3, each = 4), 2) free, within series", 24,
         {.blocks = gl(2, 12),
          .plots = factor({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}),
          .plots_type = P::free,
          .within = W::series},
         147456},
        {"plots gl(6,4) free, within free", 24, {.plots = gl(6, 4), .plots_type = P::free}, 137594142720u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(made(row.how, row.n).count(), row.count);
    }
}

// Where a mirror image is also a shift, permute's numPerms() counts it
// twice; its shuffle() draws only the distinct ones, which are what a
// test should count. numPerms() gives the first number, unique rows of
// shuffleSet(n, 20000, how(...)) plus the identity the second.
TEST(PermutationDesign, CountsAMirrorImageThatIsAShiftOnce)
{
    using W = WithinType;
    const struct {
        const char* name;
        std::int32_t n;
        PermutationRestrictions how;
        std::uint64_t count;
    } rows[] = {
        {"series mirror 1 (numPerms 2)", 1, {.within = W::series, .mirror = true}, 1},
        {"grid 2x3 mirror (numPerms 24)", 6, {.within = W::grid, .mirror = true, .rows = 2, .cols = 3}, 12},
        {"grid 1x3 mirror (numPerms 12)", 3, {.within = W::grid, .mirror = true, .rows = 1, .cols = 3}, 6},
        {"grid 2x2 mirror (numPerms 8)", 4, {.within = W::grid, .mirror = true, .rows = 2, .cols = 2}, 4},
        {"blocks gl(2,4), plots c(1,1,2,2,1,1,2,2) series, within series mirror (numPerms 1024)", 8,
         {.blocks = gl(2, 4), .plots = factor({1, 1, 2, 2, 1, 1, 2, 2}), .plots_type = PlotsType::series,
          .within = W::series, .mirror = true},
         64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(made(row.how, row.n).count(), row.count);
    }
}

// Small designs and their permutations but the identity, from R:
//   Rscript -e 'library(permute); a <- allPerms(6, how(...)); sort(apply(a, 1, paste, collapse = ""))'
// or, where allPerms() disagrees with what shuffle() draws (plots that
// interleave, grids two columns wide, plots in a series, grids in plots),
// the distinct rows of shuffleSet(n, 30000, how(...)) but the identity.
struct SmallDesign {
    const char* name;
    std::int32_t n;
    PermutationRestrictions how;
    std::set<std::string> others;
};

std::vector<SmallDesign> small_designs()
{
    using W = WithinType;
    using P = PlotsType;
    return {
        {"blocks gl(2,3), series (allPerms)", 6, {.blocks = gl(2, 3), .within = W::series},
         {"123564", "123645", "231456", "231564", "231645", "312456", "312564", "312645"}},
        {"blocks c(2,1,2,1,2,1), series (allPerms)", 6, {.blocks = factor({2, 1, 2, 1, 2, 1}), .within = W::series},
         {"143652", "163254", "325416", "345612", "365214", "521436", "541632", "561234"}},
        {"series mirror 5 (allPerms)", 5, {.within = W::series, .mirror = true},
         {"15432", "21543", "23451", "32154", "34512", "43215", "45123", "51234", "54321"}},
        {"grid 3x2 (shuffle)", 6, {.within = W::grid, .rows = 3, .cols = 2}, {"231564", "312645", "456123", "564231", "645312"}},
        {"grid 2x3 mirror (allPerms)", 6, {.within = W::grid, .mirror = true, .rows = 2, .cols = 3},
         {"125634", "214365", "216543", "341256", "345612", "432165", "436521", "561234", "563412", "652143", "654321"}},
        {"grid 3x3 mirror (allPerms)", 9, {.within = W::grid, .mirror = true, .rows = 3, .cols = 3},
         {"123789456", "132465798", "132798465", "213546879", "213879546", "231564897", "231897564",
          "312645978", "312978645", "321654987", "321987654", "456123789", "456789123", "465132798",
          "465798132", "546213879", "546879213", "564231897", "564897231", "645312978", "645978312",
          "654321987", "654987321", "789123456", "789456123", "798132465", "798465132", "879213546",
          "879546213", "897231564", "897564231", "978312645", "978645312", "987321654", "987654321"}},
        {"blocks c(1,1,1,1,1,2,2), plots c(1,1,2,2,2,1,1) in place, free (allPerms)", 7,
         {.blocks = factor({1, 1, 1, 1, 1, 2, 2}), .plots = factor({1, 1, 2, 2, 2, 1, 1})},
         {"1234576", "1235467", "1235476", "1243567", "1243576", "1245367", "1245376", "1253467",
          "1253476", "1254367", "1254376", "2134567", "2134576", "2135467", "2135476", "2143567",
          "2143576", "2145367", "2145376", "2153467", "2153476", "2154367", "2154376"}},
        {"plots c(1,2,1,2,3,3) free, within series (shuffle)", 6,
         {.plots = factor({1, 2, 1, 2, 3, 3}), .plots_type = P::free, .within = W::series},
         {"123465", "143256", "143265", "153624", "153642", "163524", "163542", "214356", "214365", "234156",
          "234165", "254613", "254631", "264513", "264531", "321456", "321465", "341256", "341265", "351624",
          "351642", "361524", "361542", "412356", "412365", "432156", "432165", "452613", "452631", "462513",
          "462531", "516324", "516342", "526413", "526431", "536124", "536142", "546213", "546231", "615324",
          "615342", "625413", "625431", "635124", "635142", "645213", "645231"}},
        {"plots gl(4,2) series mirror, within none (shuffle)", 8,
         {.plots = gl(4, 2), .plots_type = P::series, .plots_mirror = true, .within = W::none},
         {"12785634", "34127856", "34567812", "56341278", "56781234", "78123456", "78563412"}},
        {"plots c(2,2,1,1,3,3,4,4) series in the order of their codes (shuffle)", 8,
         {.plots = factor({2, 2, 1, 1, 3, 3, 4, 4}), .plots_type = P::series, .within = W::none},
         {"34781256", "56127834", "78563412"}},
        {"plots gl(2,4) free, within grid 2x2 (shuffle)", 8,
         {.plots = gl(2, 4), .plots_type = P::free, .within = W::grid, .rows = 2, .cols = 2},
         {"12346587", "12347856", "12348765", "21435678", "21436587", "21437856", "21438765", "34125678",
          "34126587", "34127856", "34128765", "43215678", "43216587", "43217856", "43218765", "56781234",
          "56782143", "56783412", "56784321", "65871234", "65872143", "65873412", "65874321", "78561234",
          "78562143", "78563412", "78564321", "87651234", "87652143", "87653412", "87654321"}},
    };
}

TEST(PermutationDesign, CompleteListIsTheDistinctSet)
{
    for (const SmallDesign& row : small_designs()) {
        SCOPED_TRACE(row.name);
        const PermutationDesign d = made(row.how, row.n);
        ASSERT_EQ(d.count(), row.others.size() + 1);
        std::set<std::string> got;
        for (std::uint64_t k = 1; k < d.count(); ++k)
            EXPECT_TRUE(got.insert(digits(listed(d, k))).second) << "twice: " << digits(listed(d, k));
        EXPECT_EQ(got, row.others);
        EXPECT_EQ(digits(listed(d, 0)), digits([&] {
                      Sites identity(static_cast<std::size_t>(row.n));
                      std::iota(identity.begin(), identity.end(), 1);
                      return identity;
                  }()));
    }
}

// Every draw is one of the design's permutations, and the draws reach
// every one of them (a draw that never mirrors, or never moves a plot,
// would leave some out).
TEST(PermutationDesign, DrawsStayInTheDesignAndReachAllOfIt)
{
    for (const SmallDesign& row : small_designs()) {
        SCOPED_TRACE(row.name);
        const PermutationDesign d = made(row.how, row.n);
        std::set<std::string> reached;
        for (std::uint64_t k = 1; k <= 2000; ++k) {
            const Sites p = drawn(d, 11, k);
            const std::string s = digits(p);
            if (s != digits(listed(d, 0))) {
                EXPECT_TRUE(row.others.count(s) == 1) << "outside the design: " << s;
                reached.insert(s);
            }
            EXPECT_EQ(d.check(p.data()), std::nullopt) << s;
        }
        EXPECT_EQ(reached, row.others);
    }
}

// Larger designs, their draws checked site by site: rows stay in their
// block, a series is a cyclic shift (mirrored only with mirror), whole
// plots keep their sites' order.
TEST(PermutationDesign, LargerDrawsKeepTheirRestrictions)
{
    // Series of 5 in blocks gl(4,5), with and without mirror images.
    for (const bool mirror : {false, true}) {
        const PermutationDesign d = made({.blocks = gl(4, 5), .within = WithinType::series, .mirror = mirror}, 20);
        bool mirrored = false;
        for (std::uint64_t k = 1; k <= 500; ++k) {
            const Sites p = drawn(d, 3, k);
            for (std::int32_t b = 0; b < 4; ++b) {
                const auto at = [&](std::int32_t j) { return p[static_cast<std::size_t>(5 * b + j)] - 1 - 5 * b; };
                const std::int32_t step = (at(1) - at(0) + 5) % 5;
                ASSERT_TRUE(step == 1 || (mirror && step == 4)) << "k " << k << " block " << b;
                mirrored = mirrored || step == 4;
                for (std::int32_t j = 0; j < 5; ++j) {
                    ASSERT_GE(at(j), 0);
                    ASSERT_LT(at(j), 5);
                    ASSERT_EQ(at(j), (at(0) + step * j) % 5) << "k " << k << " block " << b;
                }
            }
        }
        EXPECT_EQ(mirrored, mirror);
    }
    // Six plots of 4, two to each of three blocks, moved as units: each
    // plot takes the rows of a plot of its block, in their order.
    const Sites blocks = gl(3, 8);
    const Sites plots = gl(6, 4);
    const PermutationDesign d =
        made({.blocks = blocks, .plots = plots, .plots_type = PlotsType::free, .within = WithinType::none}, 24);
    EXPECT_EQ(d.count(), 8u);
    bool moved = false;
    for (std::uint64_t k = 1; k <= 200; ++k) {
        const Sites p = drawn(d, 5, k);
        for (std::size_t plot = 0; plot < 6; ++plot) {
            const std::int32_t first = p[4 * plot] - 1;
            ASSERT_EQ(first % 4, 0);
            ASSERT_EQ(first / 8, static_cast<std::int32_t>(plot / 2)) << "a plot left its block";
            moved = moved || first / 4 != static_cast<std::int32_t>(plot);
            for (std::size_t j = 1; j < 4; ++j)
                ASSERT_EQ(p[4 * plot + j], p[4 * plot] + static_cast<std::int32_t>(j));
        }
    }
    EXPECT_TRUE(moved);
}

// The free design with no restriction draws exactly permutation_of, whose
// literals its own test pins; one block is no restriction.
TEST(PermutationDesign, UnrestrictedDrawsArePermutationOf)
{
    for (const PermutationRestrictions& how : {PermutationRestrictions{}, PermutationRestrictions{.blocks = Sites(10, 3)}}) {
        const PermutationDesign d = made(how, 10);
        EXPECT_TRUE(d.unrestricted());
        EXPECT_EQ(drawn(d, 1, 1), (Sites{7, 2, 1, 3, 6, 5, 10, 4, 9, 8}));
        Sites expected(10);
        for (const std::uint64_t k : {2u, 999u}) {
            permutation_of(1, k, 10, expected.data());
            EXPECT_EQ(drawn(d, 1, k), expected);
        }
    }
}

// The restricted draws pinned: a change in the order of the draws, or in
// how an arrangement is drawn, changes these.
TEST(PermutationDesign, RestrictedDrawsGiveTheseVeryPermutations)
{
    const PermutationDesign free_in_blocks = made({.blocks = gl(2, 5)}, 10);
    const PermutationDesign series_in_plots =
        made({.plots = gl(3, 3), .plots_type = PlotsType::free, .within = WithinType::series, .mirror = true}, 9);
    const PermutationDesign grid_in_blocks =
        made({.blocks = gl(2, 6), .within = WithinType::grid, .mirror = true, .rows = 3, .cols = 2}, 12);
    const struct {
        const PermutationDesign* design;
        std::uint64_t seed, k;
        Sites permutation;
    } rows[] = {
        {&free_in_blocks, 1, 1, {3, 1, 2, 5, 4, 8, 6, 7, 10, 9}},
        {&free_in_blocks, 1, 999, {4, 3, 1, 2, 5, 7, 8, 9, 10, 6}},
        {&series_in_plots, 1, 1, {3, 1, 2, 6, 4, 5, 8, 7, 9}},
        {&series_in_plots, 42, 7, {6, 5, 4, 2, 3, 1, 9, 7, 8}},
        {&grid_in_blocks, 1, 1, {6, 4, 5, 3, 1, 2, 10, 12, 11, 7, 9, 8}},
        {&grid_in_blocks, 18446744073709551615u, 3, {1, 3, 2, 4, 6, 5, 12, 10, 11, 9, 7, 8}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(drawn(*row.design, row.seed, row.k), row.permutation) << row.seed << " " << row.k;
}

// A given permutation against its design: nothing when it respects it,
// else the first thing it breaks.
TEST(PermutationDesign, CheckSaysWhatAGivenPermutationBreaks)
{
    using W = WithinType;
    using P = PlotsType;
    const PermutationRestrictions series_in_blocks{.blocks = gl(2, 4), .within = W::series};
    const PermutationRestrictions plots_in_place{.plots = gl(2, 3), .within = W::free};
    const PermutationRestrictions plot_series{.blocks = Sites(9, 7), .plots = gl(3, 3), .plots_type = P::series, .within = W::none};
    const PermutationRestrictions grid_3x2{.within = W::grid, .rows = 3, .cols = 2};
    const struct {
        const char* name;
        PermutationRestrictions how;
        Sites permutation;
        std::optional<std::string> why;
    } rows[] = {
        {"a shift in each block", series_in_blocks, {2, 3, 4, 1, 5, 6, 7, 8}, std::nullopt},
        {"a row out of range", series_in_blocks, {2, 3, 4, 1, 5, 6, 7, 9}, "site 8 takes row 9, which is not a row from 1 to 8"},
        {"a row twice", series_in_blocks, {2, 3, 4, 2, 5, 6, 7, 8}, "row 2 is taken twice, by sites 1 and 4"},
        {"a row from another block", series_in_blocks, {2, 3, 4, 5, 1, 6, 7, 8}, "site 4 of block 1 takes row 5 of block 2"},
        {"not a shift", series_in_blocks, {2, 1, 3, 4, 5, 6, 7, 8}, "the sites of block 1 are not a cyclic shift of their order"},
        {"a mirror image without mirror", series_in_blocks, {4, 3, 2, 1, 5, 6, 7, 8},
         "the sites of block 1 are not a cyclic shift of their order"},
        {"a series without blocks", {.within = W::series}, {1, 3, 2}, "the sites are not a cyclic shift of their order"},
        {"a mirror image with mirror", {.within = W::series, .mirror = true}, {3, 2, 1, 5, 4}, std::nullopt},
        {"not a mirror image either", {.within = W::series, .mirror = true}, {3, 2, 1, 4, 5},
         "the sites are not a cyclic shift of their order nor its mirror image"},
        {"free within plots in place", plots_in_place, {3, 1, 2, 5, 6, 4}, std::nullopt},
        {"a plot's rows from two plots", plots_in_place, {4, 2, 3, 1, 5, 6}, "the sites of plot 1 take rows of more than one plot"},
        {"plots that move when they keep their places", plots_in_place, {4, 5, 6, 1, 2, 3},
         "plot 1 takes the rows of plot 2, but plots keep their places"},
        {"plots in a series", plot_series, {7, 8, 9, 1, 2, 3, 4, 5, 6}, std::nullopt},
        {"plots not in a series", plot_series, {4, 5, 6, 1, 2, 3, 7, 8, 9},
         "the plots of block 7 are not a cyclic shift of their order"},
        {"a whole plot out of order", plot_series, {7, 9, 8, 1, 2, 3, 4, 5, 6},
         "the sites of plot 1 of block 7 are not kept in their order"},
        {"a toroidal shift", grid_3x2, {5, 6, 4, 2, 3, 1}, std::nullopt},
        {"columns shifted apart", grid_3x2, {5, 6, 4, 1, 2, 3}, "the sites are not a toroidal shift of their grid"},
        {"a grid mirrored without mirror", grid_3x2, {3, 2, 1, 6, 5, 4}, "the sites are not a toroidal shift of their grid"},
        {"a grid mirrored with mirror", {.within = W::grid, .mirror = true, .rows = 3, .cols = 2}, {3, 2, 1, 6, 5, 4},
         std::nullopt},
        {"a series read along rows, not columns", {.within = W::grid, .mirror = true, .rows = 3, .cols = 2},
         {2, 3, 4, 5, 6, 1}, "the sites are not a toroidal shift of their grid nor its mirror image"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PermutationDesign d = made(row.how, static_cast<std::int32_t>(row.permutation.size()));
        EXPECT_EQ(d.check(row.permutation.data()), row.why);
    }
}

// Every listed permutation of a larger design passes its check, and the
// list holds no permutation twice.
TEST(PermutationDesign, CheckAcceptsTheWholeList)
{
    const PermutationDesign d = made({.blocks = gl(2, 6), .plots = gl(4, 3), .plots_type = PlotsType::series,
                                      .plots_mirror = true, .within = WithinType::series, .mirror = true},
                                     12);
    ASSERT_EQ(d.count(), (2u * 6u * 6u) * (2u * 6u * 6u)); // a series of two plots has 2 arrangements
    std::set<Sites> seen;
    for (std::uint64_t k = 1; k < d.count(); ++k) {
        const Sites p = listed(d, k);
        ASSERT_EQ(d.check(p.data()), std::nullopt) << k;
        ASSERT_TRUE(seen.insert(p).second) << k;
    }
}

TEST(PermutationDesign, Refusals)
{
    using W = WithinType;
    using P = PlotsType;
    const Sites unequal = factor({1, 1, 1, 2, 2, 3});
    const struct {
        const char* name;
        std::int32_t n;
        PermutationRestrictions how;
        std::string why;
    } rows[] = {
        {"unbalanced plots moved", 6, {.plots = unequal, .plots_type = P::free, .within = W::none},
         "plots permuted as units must be of one size, but plot 1 holds 3 sites and plot 2 holds 2 sites"},
        {"unbalanced plots in a series", 6, {.plots = unequal, .plots_type = P::series},
         "plots permuted as units must be of one size, but plot 1 holds 3 sites and plot 2 holds 2 sites"},
        {"unbalanced plots in blocks", 10,
         {.blocks = gl(2, 5), .plots = factor({1, 1, 2, 2, 2, 1, 1, 1, 2, 2}), .plots_type = P::free},
         "plots permuted as units must be of one size, but plot 1 of block 1 holds 2 sites and plot 2 of block 1 holds "
         "3 sites"},
        {"unbalanced plots each holding a grid", 6, {.plots = unequal, .within = W::grid, .rows = 1, .cols = 3},
         "plots that each hold a grid must be of one size, but plot 1 holds 3 sites and plot 2 holds 2 sites"},
        {"a grid of the wrong size", 6, {.within = W::grid, .rows = 2, .cols = 2},
         "a grid of 2 x 2 holds 4 sites, but the table holds 6 sites"},
        {"a grid of the wrong size in a block", 7, {.blocks = factor({1, 1, 1, 1, 2, 2, 2}), .within = W::grid, .rows = 2, .cols = 2},
         "a grid of 2 x 2 holds 4 sites, but block 2 holds 3 sites"},
        {"a grid of no rows", 6, {.within = W::grid, .rows = 0, .cols = 6}, "a grid needs at least one row and one column"},
        {"blocks for other sites", 6, {.blocks = gl(1, 5)}, "the blocks give a code for 5 sites, not for the 6 sites"},
        {"plots for other sites", 6, {.plots = gl(7, 1)}, "the plots give a code for 7 sites, not for the 6 sites"},
        {"plots moved but none given", 6, {.plots_type = P::free}, "the plots are to be permuted, but no site has a plot code"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = PermutationDesign::make(row.how, row.n);
        ASSERT_TRUE(std::holds_alternative<std::string>(got));
        EXPECT_EQ(std::get<std::string>(got), row.why);
    }
    // Unequal plots that stay in place and are not grids are a design.
    EXPECT_TRUE(std::holds_alternative<PermutationDesign>(PermutationDesign::make({.plots = unequal, .within = W::series}, 6)));
}

// vegan's tests run on the complete list when the permutations other
// than the observed order are at most the number asked for ("complete
// enumeration"); below minperm (5040) permutations in all and fewer asked
// for, on a sample of the list; otherwise on draws. anova() on 6 free
// sites with 99 asked gives a p on 99 permutations, with 999 asked the p
// of all 719.
TEST(PermutationDesign, CompleteListOrDraws)
{
    const auto series_blocks = [](std::int32_t first, std::int32_t second) {
        Sites blocks(static_cast<std::size_t>(first), 1);
        blocks.insert(blocks.end(), static_cast<std::size_t>(second), 2);
        return made({.blocks = blocks, .within = WithinType::series}, first + second);
    };
    const PermutationDesign seven = made({}, 7), at_5041 = series_blocks(71, 71), at_5042 = series_blocks(2, 2521);
    const struct {
        const char* name;
        const PermutationDesign* design;
        std::int64_t asked;
        bool complete;
        std::int64_t runs;
    } rows[] = {
        {"5040, 199 asked", &seven, 199, false, 199},
        {"5040, 5039 asked", &seven, 5039, true, 5039},
        {"5041, 199 asked", &at_5041, 199, false, 199},
        {"5042, 199 asked", &at_5042, 199, false, 199},
        {"5042, 5040 asked", &at_5042, 5040, false, 5040},
        {"5042, 5041 asked", &at_5042, 5041, true, 5041},
        {"5042, 9999 asked", &at_5042, 9999, true, 5041},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.design->complete_for(row.asked), row.complete);
        EXPECT_EQ(row.design->test_count(row.asked), row.runs);
        // The test's permutations: the list or the draws, as decided.
        const Permutations permutations = design_permutations(*row.design, row.asked, 17);
        EXPECT_EQ(permutations.count, row.runs);
        const auto n = row.design->sites();
        Sites got(static_cast<std::size_t>(n)), expected(static_cast<std::size_t>(n));
        for (const std::int64_t k : {std::int64_t{1}, row.runs}) {
            permutations.fill(k, n, got.data());
            if (row.complete)
                row.design->listed(static_cast<std::uint64_t>(k), expected.data());
            else
                row.design->draw(17, static_cast<std::uint64_t>(k), expected.data());
            EXPECT_EQ(got, expected) << k;
        }
    }
}

// Below minperm, a test asking for fewer than the whole list runs on that
// many of the list's permutations, none twice and never the observed order,
// the same for the same seed.
TEST(PermutationDesign, SampleOfTheListBelowMinperm)
{
    const PermutationDesign six = made({}, 6);
    const Permutations permutations = design_permutations(six, 99, 17);
    ASSERT_EQ(permutations.count, 99);
    ASSERT_EQ(permutations.sampled.size(), 99u);
    std::set<Sites> seen;
    Sites got(6), identity = {1, 2, 3, 4, 5, 6};
    for (std::int64_t k = 1; k <= 99; ++k) {
        permutations.fill(k, 6, got.data());
        EXPECT_NE(got, identity);
        EXPECT_TRUE(seen.insert(got).second) << k;
    }
    EXPECT_EQ(design_permutations(six, 99, 17).sampled, permutations.sampled);
    EXPECT_NE(design_permutations(six, 99, 18).sampled, permutations.sampled);
    // Drawn, not sampled, at minperm and beyond.
    EXPECT_TRUE(design_permutations(made({}, 7), 199, 17).sampled.empty());
}

} // namespace
